// The texts of the console program kv318dos, plain ASCII as it prints them.
#pragma once

namespace nuv::dos::texts {

// Start of a run.
inline constexpr char kBanner[] =
    "KV318DOS - program do transmisji badan z analizatora KV318, wersja 1.0";
inline constexpr char kWindowsMarker[] = "windir=";
inline constexpr char kWindowsWarning[] = "UWAGA: Sesja DOS'a w srodowisku Windows!!!\n"
                                          "------------------------------------------\n"
                                          "Moga nastapic przeklamania w transmisji.\n"
                                          "Prosze uruchomic program bezposrednio z Windows.\n"
                                          "\n\n";

// Usage text.
inline constexpr char kUsageTitle[] = "Opis programu.";
inline constexpr char kUnknownOption[] = "Nieznana opcja: ";
inline constexpr char kUsageHead[] = "\n%s%s\n\nuzycie: %s [ /x | PLIK ]\n\n";
inline constexpr const char* kUsageLines[] = {
    "       /x - transmisja danych przez COM numer x,  ( /1 - COM1, ... /4 - COM4 )",
    "       do komunikacji standardowo ustawiony jest COM2",
    "       PLIK - przetworzenie z \"PLIK.LOG\" do \"PLIK.TXT\"",
    "",
    "UWAGI : Uruchomienie programu ze srodowiska Windows",
    "        moze spwodowac bledy w transmisji!",
};

// Closing message: first text, second text.
inline constexpr char kClosing[] = "\n\n%s%s!\n\nKoniec.\n";

// Transmission.
inline constexpr char kPrompt[] = "Uruchomic komunikacje przez COM%i (t/n) ? ";
inline constexpr char kUserBreak[] = "Program przerwany przez uzytkownika";
inline constexpr char kWaiting[] = "\nTransmisja danych przez COM%i ... oczekiwanie ...";
inline constexpr char kNoMemory[] = "Brak pamieci do komunikacji!!!";
inline constexpr char kNoPortAccess[] = "Brak dostepu do portu COM%i: ";
inline constexpr char kBinaryRefused[] =
    "Przerwanie! Transmisja binarna - format jeszcze nie obslugiwany.";
inline constexpr char kUnknownFormat[] = "Przerwanie! Format danych nieznany!!!";
inline constexpr char kTextTransmission[] = "\n\nTransmisja tekstowa ...\nOdczytywane badania: ";
inline constexpr char kExaminationMark[] = "*";
inline constexpr char kLineLost[] = "Przerwanie! Polaczenie z portem COM%i zostalo zerwane";
inline constexpr char kLineLostPartSaved[] =
    "Przerwanie! Polaczenie z portem COM%i zostalo zerwane, odebrane dane zapisano w ";
inline constexpr char kWritingLog[] = "\nZapis odczytanych badan do pliku %s ...";
inline constexpr char kStopped[] = "Przerwanie! Program zostal zatrzymany";
inline constexpr char kStoppedPartSaved[] =
    "Przerwanie! Program zostal zatrzymany, odebrane dane zapisano w ";
inline constexpr char kLogWriteFailed[] = "Blad podczas zapisu !!!";
inline constexpr char kTransmissionDone[] = "Transmisja przebiegla bezblednie.";

// Conversion of a log into text.
inline constexpr char kConverting[] = "\nPrzetwarzanie ze zbioru %s do %s ...";
inline constexpr char kNoFile[] = "Brak zbioru: ";
inline constexpr char kReadFailed[] = "Blad odczytu ze zbioru: ";
inline constexpr char kWriteFailed[] = "Blad zapisu do zbioru: ";
inline constexpr char kConversionDone[] = "Zbior w calosci przetworzony.";
// The text's name was taken by another run meanwhile: where it went instead.
inline constexpr char kTextMovedTo[] = "\nNazwa zajeta, tekst zapisano do %s ...";

// The data directory cannot take files: where it is, and the system's reason.
inline constexpr char kNoDataDirectory[] = "Brak dostepu do katalogu danych %s: %s";
// Before the closing text of a transmission that the full buffer cut short.
inline constexpr char kTransmissionCut[] =
    "\nUWAGA: bufor (307200 B) zapelnil sie, %u badan nie odebrano - reszta transmisji "
    "zostala pominieta.";
// A journal left by a run that ended before its log was written.
inline constexpr char kRecovered[] =
    "\nOdzyskano niezapisane dane transmisji z %s (%u B) do pliku %s\n";
// ... or after: its log holds the examinations.
inline constexpr char kAlreadySaved[] =
    "\nDane transmisji z %s (%u B) zostaly zapisane w pliku %s przed przerwaniem programu.\n";
inline constexpr char kRecoveryFailed[] =
    "\nNie udalo sie odzyskac danych transmisji z dziennika %s: %s\n";
// A journal of another data directory: path, start, bytes, directory.
inline constexpr char kJournalElsewhere[] =
    "\nDziennik %s z %s (%u B) nalezy do katalogu danych %s i czeka na uruchomienie z tym "
    "katalogiem.\n";
// An abandoned run's data, kept in the recovered folder: start, bytes, path.
inline constexpr char kKept[] = "\nNiezapisane dane transmisji z %s (%u B) zachowano w pliku %s\n";
inline constexpr char kKeepFailed[] =
    "\nNie udalo sie zachowac danych transmisji (%u B): %s\nDane pozostaja w dzienniku %s do "
    "nastepnego uruchomienia.\n";
inline constexpr char kKeepLost[] =
    "\nNie udalo sie zachowac danych transmisji (%u B): %s\nDziennik nie zawiera wszystkich "
    "danych - prosze powtorzyc transmisje z analizatora!\n";
// The journal: none, no room reserved on the disk, a write that failed.
inline constexpr char kNoJournal[] =
    "\nUWAGA: transmisja bez dziennika (%s) - dane sa chronione dopiero po zapisie.\n";
inline constexpr char kJournalNotReserved[] =
    "\nUWAGA: brak rezerwacji miejsca na dysku dla dziennika (%s).\n";
inline constexpr char kJournalFailed[] =
    "\nUWAGA: blad zapisu dziennika (%s) - dane odebrane po %u B nie sa chronione!\n";
// The catalogue of receptions could not take the run's row: its path, the reason.
inline constexpr char kCatalogueProblem[] = "\nNie mozna dopisac odbioru do katalogu %s: %s\n";
// Where the log went when its first free name was taken by another run meanwhile.
inline constexpr char kLogMovedTo[] = "\nNazwa zajeta, zapis do pliku %s ...";

} // namespace nuv::dos::texts
