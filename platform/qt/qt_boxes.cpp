// The Qt renderer's message boxes and its Open dialog, in the program's language:
// Qt's own words from its Polish translations, sizes and dates in the Polish locale.
#include "platform/qt/boxes.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/fs/paths.h"
#include "platform/qt/text.h"

namespace nuv::qt {

namespace {

QMessageBox::Icon iconOf(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONSTOP:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int answerOf(int button) {
    switch (button) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

std::vector<QPointer<QMessageBox>> openBoxes; // innermost last

} // namespace

int RunMessageBox(const ui::MessageBoxRecord& record, QWidget* parent) {
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    if ((record.type & 0x0F) == MB_OKCANCEL)
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
    else if ((record.type & 0x0F) == MB_YESNO)
        buttons = QMessageBox::Yes | QMessageBox::No;
    else if ((record.type & 0x0F) == MB_YESNOCANCEL)
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    QPointer<QMessageBox> box = new QMessageBox(iconOf(record.type), ToQt(record.caption),
                                                ToQt(record.text), buttons, parent);
    // The buttons speak the program's language, as the system's own boxes do on a Polish PC.
    const std::pair<QMessageBox::StandardButton, const char*> words[] = {
        {QMessageBox::Yes, "Tak"}, {QMessageBox::No, "Nie"}, {QMessageBox::Cancel, "Anuluj"}};
    for (const auto& [which, word] : words) {
        if (QAbstractButton* button = box->button(which))
            button->setText(QString::fromUtf8(word));
    }
    openBoxes.push_back(box);
    int button = box->exec();
    openBoxes.pop_back();
    delete box.data();
    return answerOf(button);
}

void EndOpenMessageBoxes() {
    for (const QPointer<QMessageBox>& box : openBoxes) {
        if (box)
            box->done(box->escapeButton() != nullptr ? QMessageBox::Cancel : QMessageBox::Ok);
    }
}

namespace {

// The columns of Qt's file model.
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;
constexpr int kColumns = 4;
// Room for a name this many letters wide beside the other columns.
constexpr int kNameLetters = 16;

// Qt's file model writes sizes and dates in the host's locale; the dialog shows
// them in the program's (QLocale's default), as its other words are.
class LocaleColumns final : public QIdentityProxyModel {
  public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr ||
            (index.column() != kSizeColumn && index.column() != kDateColumn))
            return QIdentityProxyModel::data(index, role);
        QModelIndex source = mapToSource(index);
        QLocale locale;
        if (index.column() == kDateColumn)
            return locale.toString(files->lastModified(source), QLocale::ShortFormat);
        if (files->isDir(source))
            return QString();
        return locale.formattedDataSize(files->size(source));
    }
};

QString filterOf(const ChooseFileRequest& request) {
    QString name = ToQt(request.filterName);
    if (name.contains(u'('))
        return name;
    return name + QStringLiteral(" (") + ToQt(request.filterPattern) + u')';
}

// A name typed without regard to case: the entry of its directory that matches
// it, else the one that matches it without the extension the dialog added; as
// typed when none does.
QString resolveTyped(const QString& typed, const QString& defaultExtension) {
    QFileInfo info(typed);
    if (info.exists())
        return typed;
    QDir dir = info.absoluteDir();
    QStringList names = {info.fileName()};
    // The dialog has added the default extension to a name typed without one.
    QString ending = u'.' + defaultExtension;
    if (!defaultExtension.isEmpty() && info.fileName().endsWith(ending))
        names.append(info.fileName().chopped(ending.size()));
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden);
    for (const QString& name : names) {
        for (const QString& entry : entries) {
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return dir.filePath(entry);
        }
    }
    return typed;
}

// Widens the dialog, as far as the screen allows, until size, type and date
// fit beside a name of some length.
void widenForColumns(QFileDialog& dialog, QTreeView& view) {
    QHeaderView* header = view.header();
    int needed = view.fontMetrics().horizontalAdvance(u'w') * kNameLetters;
    for (int column = kNameColumn + 1; column < kColumns; ++column)
        needed += header->sectionSize(column);
    int missing = needed - view.viewport()->width();
    if (missing <= 0)
        return;
    int width = dialog.width() + missing;
    if (QScreen* screen = dialog.screen())
        width = std::min(width, screen->availableGeometry().width());
    if (width > dialog.width())
        dialog.resize(width, dialog.height());
}

// Size, type and date as wide as what they show and the name taking the rest,
// as the rows come in: neither the sample widths Qt starts with nor a layout
// saved by an earlier run can cut them.
void fitColumns(QFileDialog& dialog) {
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr)
        return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    for (int column = 0; column < kColumns; ++column)
        header->setSectionResizeMode(column, column == kNameColumn ? QHeaderView::Stretch
                                                                   : QHeaderView::ResizeToContents);
    QObject::connect(header, &QHeaderView::sectionResized, &dialog, [&dialog, view](int column) {
        if (column != kNameColumn)
            widenForColumns(dialog, *view);
    });
    widenForColumns(dialog, *view);
}

} // namespace

// Paths are the host's own bytes both ways, as platform/fs passes host paths
// through. The dialog starts in the data directory, lists the pattern in any
// case and takes a typed name as the program's files are found: without regard
// to case, with the default extension added.
bool RunOpenFileDialog(const ChooseFileRequest& request, QWidget* parent, std::string& chosenPath) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent, ToQt(request.title));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setProxyModel(new LocaleColumns(dialog));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setFilter((dialog->filter() | QDir::System) & ~QDir::CaseSensitive);
    dialog->setNameFilter(filterOf(request));
    dialog->setDefaultSuffix(ToQt(request.defaultExtension));
    if (!request.initialPath.empty()) {
        QFileInfo initial(QFile::decodeName(request.initialPath.c_str()));
        dialog->setDirectory(initial.absolutePath());
        dialog->selectFile(initial.fileName());
    } else {
        dialog->setDirectory(QFile::decodeName(DataDirectory().c_str()));
    }
    // Qt makes the dialog's widgets when it shows it, in exec(); the columns
    // are fitted in its first turn of the loop.
    QTimer::singleShot(0, dialog, [dialog] { fitColumns(*dialog); });
    bool chosen = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    if (chosen) {
        QString path =
            resolveTyped(dialog->selectedFiles().first(), ToQt(request.defaultExtension));
        chosenPath = QFile::encodeName(path).toStdString();
    }
    delete dialog.data();
    return chosen;
}

} // namespace nuv::qt
