/*
 * Turns the ownership and mode of a device that could not be opened into one sentence of advice in
 * the asked language: PermissionAdvice picks between joining the device's group and changing its
 * mode, and ModeText spells the mode out for the second.
 */
#include "platform/comm/port_advice.h"

namespace nuv::comm {

// The leading c is fixed, not read from mode, and bits above the lowest nine are ignored: 0660
// gives "crw-rw----".
std::string ModeText(unsigned mode) {
    std::string text = "c";
    static constexpr char kLetters[] = "rwx";
    for (int bit = 8; bit >= 0; --bit)
        text += (mode & (1u << bit)) != 0 ? kLetters[(8 - bit) % 3] : '-';
    return text;
}

namespace {

bool groupMayReadAndWrite(const DeviceAccess& access) {
    // Both group bits must be set: 0640 & 060 is 040, so a group that may only read does not
    // count.
    return (access.mode & 060) == 060 && !access.groupIsSuperuser && !access.group.empty();
}

std::string joinGroupAdvice(const std::string& path, const std::string& group, Language language) {
    if (language == Language::Polish)
        return "brak uprawnień do " + path + ": dodaj swojego użytkownika do grupy " + group +
               " (sudo usermod -aG " + group + " $USER), potem wyloguj się i zaloguj ponownie";
    // The -a matters: usermod -G alone would replace the user's other supplementary groups.
    return "permission denied on " + path + ": add your user to the " + group +
           " group (sudo usermod -aG " + group + " $USER), then log out and in again";
}

std::string changeModeAdvice(const std::string& path, const DeviceAccess& access,
                             Language language) {
    std::string mode = ModeText(access.mode);
    if (language == Language::Polish)
        return "brak uprawnień do " + path + ": urządzenie ma prawa " + mode + " (właściciel " +
               access.owner + ", grupa " + access.group +
               "), które nie pozwalają tobie go czytać i zapisywać; zmienić je musi reguła udev "
               "albo administrator (na przykład MODE=\"0660\", GROUP=\"dialout\")";
    return "permission denied on " + path + ": its mode is " + mode + " (owner " + access.owner +
           ", group " + access.group +
           "), which does not let you read and write it; a udev rule or the administrator must "
           "change it (for example MODE=\"0660\", GROUP=\"dialout\")";
}

} // namespace

std::string PermissionAdvice(const std::string& path, const DeviceAccess& access,
                             Language language) {
    // Joining a group helps only when that group may read and write, and only
    // a user who does not have it yet.
    if (groupMayReadAndWrite(access) && !access.processHasGroup)
        return joinGroupAdvice(path, access.group, language);
    // Also reached when the process already has the group, since joining it again would change
    // nothing.
    return changeModeAdvice(path, access, language);
}

} // namespace nuv::comm
