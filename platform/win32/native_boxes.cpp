// The system's message box and Open dialog, owned by the program's dialog.
#include <windows.h>

#include <commdlg.h>

#include <string>

#include "platform/text/wide.h"
#include "platform/win32/native_detail.h"

namespace nuv::win32::native {

namespace {

HWND ownerWindow(Handle owner) {
    HWND hwnd = WindowOf(owner != 0 ? owner : ActiveDialog());
    return hwnd != nullptr ? GetAncestor(hwnd, GA_ROOT) : nullptr;
}

// "Name (*.log)\0*.log\0\0": the name as the program gives it, with the pattern
// added when the name does not show it already.
std::wstring filterOf(const OpenRequest& request) {
    std::wstring name = Wide(request.filterName);
    std::wstring pattern = Wide(request.filterPattern);
    if (name.find(L'(') == std::wstring::npos)
        name += L" (" + pattern + L")";
    std::wstring filter = name;
    filter.push_back(L'\0');
    filter += pattern;
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    return filter;
}

} // namespace

int ShowMessageBox(Handle owner, std::string_view text, std::string_view caption, unsigned type) {
    std::wstring wideText = Wide(text);
    std::wstring wideCaption = Wide(caption);
    return MessageBoxW(ownerWindow(owner), wideText.c_str(), wideCaption.c_str(),
                       type | MB_SETFOREGROUND);
}

bool ChooseFile(const OpenRequest& request, std::string& chosenPath) {
    std::wstring filter = filterOf(request);
    std::wstring title = Wide(request.title);
    std::wstring extension = Wide(request.defaultExtension);
    std::wstring directory = Wide(request.initialDirectory);
    std::wstring file = Wide(request.initialPath);
    file.resize(32768, L'\0'); // the longest path the wide calls take
    OPENFILENAMEW open{};
    open.lStructSize = sizeof open;
    open.hwndOwner = ownerWindow(request.owner);
    open.lpstrFilter = filter.c_str();
    open.nFilterIndex = 1;
    open.lpstrFile = file.data();
    open.nMaxFile = static_cast<DWORD>(file.size());
    open.lpstrInitialDir =
        request.initialPath.empty() && !directory.empty() ? directory.c_str() : nullptr;
    open.lpstrTitle = title.empty() ? nullptr : title.c_str();
    open.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // No OFN_FILEMUSTEXIST: with it wine looks for a name typed without its
    // extension before it adds the default one, and refuses "pacjent" beside
    // PACJENT.LOG. A file that is not there is the load's to refuse.
    open.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&open))
        return false;
    chosenPath = Narrow(file.c_str());
    return !chosenPath.empty();
}

} // namespace nuv::win32::native
