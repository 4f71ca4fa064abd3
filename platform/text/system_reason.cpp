/*
 * Puts system error numbers and a dropped line into words for the user, in Polish or English.
 * Polish reasons come from a table searched by errno; a number not in it, and every other
 * language, gets the C library's text. The message language is one setting for the whole process,
 * but the functions that build the texts go by the language they are passed.
 */
#include "platform/text/system_reason.h"

#include <cerrno>
#include <cstring>

namespace nuv {
namespace {

// Holds English until SetMessageLanguage is called. It is a plain variable without a lock, so set
// it before other threads read it.
Language messageLanguage = Language::English;

struct Reason {
    int errorNumber;
    const char* polish;
};

// The reasons a technician meets: missing files and ports, permissions, ports
// held by another program, full or read-only disks, dying devices.
constexpr Reason kReasons[] = {
    {ENOENT, "nie ma takiego pliku ani katalogu"},
    {EACCES, "brak uprawnień dostępu"},
    {EPERM, "brak uprawnień dostępu"},
    {EBUSY, "urządzenie lub zasób jest zajęty"},
    {ENOSPC, "brak miejsca na dysku"},
    {EROFS, "dysk jest tylko do odczytu"},
    {ENOTDIR, "to nie jest katalog"},
    {EISDIR, "to jest katalog"},
    {EEXIST, "plik już istnieje"},
    {EIO, "błąd wejścia/wyjścia"},
    {ENODEV, "nie ma takiego urządzenia"},
    {ENXIO, "nie ma takiego urządzenia"},
    {ENAMETOOLONG, "za długa nazwa pliku"},
    {EMFILE, "za dużo otwartych plików"},
    {ENFILE, "za dużo otwartych plików w systemie"},
    {EFBIG, "plik jest za duży"},
    {ENOMEM, "brak pamięci"},
    {EINVAL, "nieprawidłowy argument"},
    {EAGAIN, "zasób jest chwilowo niedostępny"},
    {ETIMEDOUT, "przekroczony czas oczekiwania"},
    {ELOOP, "za dużo poziomów dowiązań symbolicznych"},
    {ENOTSUP, "operacja nie jest obsługiwana"},
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
    {EOPNOTSUPP, "operacja nie jest obsługiwana"},
#endif
#ifdef EDQUOT
    {EDQUOT, "przekroczony przydział miejsca na dysku"},
#endif
};

// The first match wins. Null means the table has no entry, which SystemReason takes as the sign to
// fall back.
const char* polishReason(int errorNumber) {
    for (const Reason& r : kReasons) {
        if (r.errorNumber == errorNumber)
            return r.polish;
    }
    return nullptr;
}

} // namespace

void SetMessageLanguage(Language language) {
    messageLanguage = language;
}

Language MessageLanguage() {
    return messageLanguage;
}

std::string SystemReason(int errorNumber, Language language) {
    if (language == Language::Polish) {
        if (const char* polish = polishReason(errorNumber))
            return polish;
    }
    // The return type copies the text at once, which matters because a later strerror call may
    // overwrite its buffer.
    return std::strerror(errorNumber);
}

// Takes no error number: the text is fixed for each language, and any language but Polish gets the
// English one.
std::string DeviceGoneReason(Language language) {
    return language == Language::Polish
               ? "łącze zostało przerwane (odłączony adapter lub urządzenie zamknęło łącze)"
               : "the line hung up (adapter unplugged or the far end closed)";
}

} // namespace nuv
