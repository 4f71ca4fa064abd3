/*
 * Checks that SystemReason words an errno value in Polish where a Polish text exists and otherwise
 * gives strerror's text, which English gets for each number tried here. The language comes with
 * the call or, when left out, from the one set by SetMessageLanguage, so the last test puts
 * English back for whatever runs after it.
 */
#include "platform/text/system_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace nuv;

TEST(SystemReason, TheReasonsTheProgramMeetsArePolishInTheWindow) {
    struct Case {
        int errorNumber;
        const char* polish;
    } cases[] = {
        {ENOENT, "nie ma takiego pliku ani katalogu"},
        {EACCES, "brak uprawnień dostępu"},
        {EPERM, "brak uprawnień dostępu"},
        {EBUSY, "urządzenie lub zasób jest zajęty"},
        {ENOSPC, "brak miejsca na dysku"},
        {EROFS, "dysk jest tylko do odczytu"},
        {ENOTDIR, "to nie jest katalog"},
        {EIO, "błąd wejścia/wyjścia"},
        {ENODEV, "nie ma takiego urządzenia"},
        {EFBIG, "plik jest za duży"},
        {EINVAL, "nieprawidłowy argument"},
        {ENOTSUP, "operacja nie jest obsługiwana"},
    };
    // EACCES and EPERM share one Polish text, so the number is streamed to tell which row failed.
    for (const Case& c : cases) {
        EXPECT_EQ(SystemReason(c.errorNumber, Language::Polish), c.polish) << c.errorNumber;
        EXPECT_EQ(SystemReason(c.errorNumber, Language::English), std::strerror(c.errorNumber))
            << "the command line keeps the system's words";
    }
}

TEST(SystemReason, AReasonWithoutPolishWordsIsAsTheSystemSaysIt) {
    EXPECT_EQ(SystemReason(EPIPE, Language::Polish), std::strerror(EPIPE));
    EXPECT_NE(DeviceGoneReason(Language::Polish), DeviceGoneReason(Language::English));
    EXPECT_NE(DeviceGoneReason(Language::Polish).find("odłączony adapter"), std::string::npos);
}

TEST(SystemReason, TheMessageLanguageIsTheDefault) {
    EXPECT_EQ(MessageLanguage(), Language::English)
        << "the command line's, until the window chooses";
    // The setting outlives this test; the calls below without a language follow it at once.
    SetMessageLanguage(Language::Polish);
    EXPECT_EQ(SystemReason(ENOSPC), "brak miejsca na dysku");
    SetMessageLanguage(Language::English);
    EXPECT_EQ(SystemReason(ENOSPC), std::strerror(ENOSPC));
}
