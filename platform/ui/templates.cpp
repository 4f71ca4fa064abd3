// The registry of dialog templates: the program registers its own at start-up.
#include <cstring>
#include <strings.h>
#include <vector>

#include "platform/ui/dialog_template.h"

namespace nuv {

namespace {

// Built on the first call, so registering works even from another file's static initialiser.
std::vector<const DialogTemplate*>& registry() {
    static std::vector<const DialogTemplate*> templates;
    return templates;
}

bool sameTemplate(const DialogTemplate& a, const DialogTemplate& b) {
    // Once either template has a name the numbers are ignored, so a named one never equals a
    // numbered one.
    if (a.name != nullptr || b.name != nullptr)
        return a.name != nullptr && b.name != nullptr && strcasecmp(a.name, b.name) == 0;
    return a.number == b.number;
}

} // namespace

bool TemplateMatches(const DialogTemplate& t, TemplateRef ref) {
    if (ref.name != nullptr)
        return t.name != nullptr && strcasecmp(t.name, ref.name) == 0;
    return t.name == nullptr && t.number == ref.number;
}

// Keeps pointers into the caller's array, not copies, so the array must outlive every later
// lookup.
void RegisterDialogTemplates(std::span<const DialogTemplate> templates) {
    auto& all = registry();
    for (const DialogTemplate& t : templates) {
        bool replaced = false;
        // Taken by reference so the assignment changes the registry's own slot; of two same
        // templates the later wins, even within one span.
        for (const DialogTemplate*& known : all) {
            if (sameTemplate(*known, t)) {
                known = &t;
                replaced = true;
            }
        }
        if (!replaced)
            all.push_back(&t);
    }
}

const DialogTemplate* FindDialogTemplate(TemplateRef ref) {
    for (const DialogTemplate* t : registry())
        if (TemplateMatches(*t, ref))
            return t;
    return nullptr;
}

namespace {

std::vector<ShortcutTemplate>& shortcuts() {
    static std::vector<ShortcutTemplate> table;
    return table;
}

// Only a to z change; accented letters must match exactly.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

} // namespace

void RegisterDialogShortcuts(std::span<const ShortcutTemplate> table) {
    // Copies the entries and drops those of an earlier call, unlike template registration, which
    // accumulates.
    shortcuts().assign(table.begin(), table.end());
}

int FindShortcutCommand(const DialogTemplate& t, char letter, uint8_t modifiers) {
    for (const ShortcutTemplate& s : shortcuts()) {
        // Modifiers are compared whole: an entry with modifiers 1 does not answer to 3.
        if (TemplateMatches(t, s.dialog) && upper(s.letter) == upper(letter) &&
            s.modifiers == modifiers)
            return s.command;
    }
    return -1;
}

} // namespace nuv
