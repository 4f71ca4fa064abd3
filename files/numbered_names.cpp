#include "files/numbered_names.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/fs/directory_watch.h"
#include "platform/fs/files.h"
#include "platform/fs/paths.h"
#include "resources/program_texts.h"

namespace nuv {

namespace {

constexpr std::string_view kNumberField = "%03i";
constexpr int kNumberDigits = 3;

struct Seen {
    std::string nameTemplate;
    int firstUnseen = 0; // every number below it was taken when last seen
};

// One per template. Made at its first use: the name areas are reset while the
// program's statics are made.
std::vector<Seen>& seenTemplates() {
    static std::vector<Seen> seen;
    return seen;
}

bool fileExists(const char* name) {
    OFSTRUCT record;
    return OpenFile(name, &record, OF_EXIST) != HFILE_ERROR;
}

bool (*nameTaken)(const char*) = fileExists;

Seen& seenOf(const char* nameTemplate) {
    for (Seen& s : seenTemplates()) {
        if (s.nameTemplate == nameTemplate)
            return s;
    }
    return seenTemplates().emplace_back(Seen{nameTemplate, 0});
}

// The number of the template that entry (a name in the data directory, in any
// case) stands for; -1 when it is no name of the template.
int numberOf(std::string_view nameTemplate, std::string_view entry) {
    size_t slash = nameTemplate.find_last_of("\\/");
    std::string_view base =
        slash == std::string_view::npos ? nameTemplate : nameTemplate.substr(slash + 1);
    size_t field = base.find(kNumberField);
    if (field == std::string_view::npos)
        return -1;
    std::string_view prefix = base.substr(0, field);
    std::string_view suffix = base.substr(field + kNumberField.size());
    if (entry.size() != prefix.size() + kNumberDigits + suffix.size() ||
        !EqualIgnoringCase(entry.substr(0, prefix.size()), prefix) ||
        !EqualIgnoringCase(entry.substr(prefix.size() + kNumberDigits), suffix))
        return -1;
    int number = 0;
    for (char digit : entry.substr(prefix.size(), kNumberDigits)) {
        if (digit < '0' || digit > '9')
            return -1;
        number = number * 10 + (digit - '0');
    }
    return number;
}

// The lowest number of the template that none of the names shows taken.
int lowestNotAmong(const char* nameTemplate, const std::vector<std::string>& names) {
    std::vector<bool> taken(kHighestNumber + 1, false);
    for (const std::string& entry : names) {
        int number = numberOf(nameTemplate, entry);
        if (number >= 0)
            taken[static_cast<size_t>(number)] = true;
    }
    int number = 0;
    while (number <= kHighestNumber && taken[static_cast<size_t>(number)])
        ++number;
    return number;
}

// What has left the data directory lowers the searches' starts. When the
// watch cannot tell, every search starts at 000 again, or, where the watch has
// just read the whole directory, above the numbers it found taken.
void takeRemovals(const char* nameTemplate) {
    Removals removals = TakeRemovals(DataDirectory());
    if (!removals.known) {
        seenTemplates().clear();
        if (!removals.listed)
            return;
        for (const char* each :
             {texts::kTextFileTemplate, texts::kBinaryFileTemplate, texts::kArdoLogTemplate,
              texts::kTransferLogTemplate, nameTemplate})
            seenOf(each).firstUnseen = lowestNotAmong(each, removals.present);
        return;
    }
    for (const std::string& entry : removals.names) {
        for (Seen& s : seenTemplates()) {
            int number = numberOf(s.nameTemplate, entry);
            if (number >= 0 && number < s.firstUnseen)
                s.firstUnseen = number;
        }
    }
}

} // namespace

int FindFreeNumber(const char* nameTemplate, int from, char* name, size_t size) {
    if (from == 0)
        takeRemovals(nameTemplate);
    Seen& s = seenOf(nameTemplate);
    int start = from == 0 ? s.firstUnseen : from;
    std::vector<char> candidate(size);
    for (int number = start; number <= kHighestNumber; ++number) {
        // Upper case, as the program creates its files: a taken name is then
        // found at once, without a look through the directory for other cases.
        std::snprintf(candidate.data(), size, nameTemplate, number);
        for (char* c = candidate.data(); *c != '\0'; ++c)
            *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        if (!nameTaken(candidate.data())) {
            std::memcpy(name, candidate.data(), size);
            s.firstUnseen = number;
            return number;
        }
    }
    s.firstUnseen = kHighestNumber + 1;
    return -1;
}

void NumberPublished(const char* nameTemplate, int number) {
    Seen& s = seenOf(nameTemplate);
    if (s.firstUnseen == number)
        s.firstUnseen = number + 1;
}

void ForgetNumbers() {
    seenTemplates().clear();
    StopDirectoryWatch();
}

void SetNameTakenTest(bool (*taken)(const char* name)) {
    nameTaken = taken != nullptr ? taken : fileExists;
}

} // namespace nuv
