// The desktop program's own texts, in code page 1250 as the devices, files and
// settings expect. Non-ASCII letters are written as escapes; the comment beside
// each text gives it readably. Format strings here are the only ones the
// program uses: none is ever taken from a settings file or a device.
#pragma once

namespace nuv::texts {

// ---- Start-up and memory ------------------------------------------------------
inline constexpr const char kBuiltInTitle[] = "NUV KV318";
inline constexpr const char kMainWindowClass[] = "NUV_Comm";
inline constexpr const char kNotifyWindowClass[] = "NUV Communication Window";
// "To okienko nie pwinno być widoczne !!!"
inline constexpr const char kNotifyWindowTitle[] = "To okienko nie pwinno by\xE6 widoczne !!!";
// "Brak pamięci do buforowania transmisji!"
inline constexpr const char kNoBufferMemory[] = "Brak pami\xEA"
                                                "ci do buforowania transmisji!";
// "Błąd podczas inicjacji bufora transmisji!"
inline constexpr const char kBufferLockFailed[] = "B\xB3\xB9"
                                                  "d podczas inicjacji bufora transmisji!";

// ---- Transfer types (the main dialog's list) -------------------------------------
inline constexpr const char kListKv318[] = "Read data from KV318 System";
inline constexpr const char kListKv146[] = "Read data from KV146 System";
inline constexpr const char kListArdo[] = "Read data from Ardo System";
inline constexpr const char kListCalibration[] = "Calibration of KV318 System";

// ---- Status line ------------------------------------------------------------------
inline constexpr const char kStatusConnectError[] = "Connect error!";
inline constexpr const char kStatusUserBreak[] = "User break!";
inline constexpr const char kStatusWrongChecksum[] = "Wrong checksum!";
inline constexpr const char kStatusReadError[] = "Read error!";
inline constexpr const char kStatusWrongFormat[] = "Wrong format of transmision!";
inline constexpr const char kStatusEnd[] = "End!";
inline constexpr const char kStatusMaking[] = "Makeing...";
inline constexpr const char kStatusWaiting[] = "Waiting...";
inline constexpr const char kStatusBinaryTests[] = "Test %u /binatry transmision/ ...";
inline constexpr const char kStatusTextTests[] = "Test %u /only text, no curves/ ...";
inline constexpr const char kStatusActive[] = "Active...";
// "Odczyt próbek ..."
inline constexpr const char kStatusReadingSamples[] = "Odczyt pr\xF3"
                                                      "bek ...";
// "Ujemna liczba bajtów."
inline constexpr const char kNegativeByteCount[] = "Ujemna liczba bajt\xF3w.";
// "Cały bufor: %010lu B    Żądano: %05i B     Odebrano: %05i B"
inline constexpr const char kArdoStatistics[] = "Ca\xB3y bufor: %010lu B    \xAF\xB9"
                                                "dano: %05i B     Odebrano: %05i B";

// ---- Output files -------------------------------------------------------------------
inline constexpr const char kTextFileTemplate[] = "c:\\nuv\\mini%03iw.txt";
inline constexpr const char kBinaryFileTemplate[] = "c:\\nuv\\mini%03iw.bin";
inline constexpr const char kArdoLogTemplate[] = "c:\\nuv\\ardo%03iw.log";
inline constexpr const char kTransferLogTemplate[] = "c:\\nuv\\mini%03iw.log";
// "Przetwarzanie odczytanych badań ..."
inline constexpr const char kConvertingTests[] = "Przetwarzanie odczytanych bada\xF1 ...";
inline constexpr const char kSavingBinary[] = "Zapis przetransmitowanych danych do pliku %s ...";
// "Zapis odczytanych badań do pliku %s ..."
inline constexpr const char kSavingTests[] = "Zapis odczytanych bada\xF1 do pliku %s ...";
inline constexpr const char kProgressSaving[] = "Zapis do pliku...";
inline constexpr const char kProgressConverting[] = "Przetwarzanie...";
// "Badania zostały zapisane do pliku %s"
inline constexpr const char kSaved[] = "Badania zosta\xB3y zapisane do pliku %s";
// "Błąd podczas zapisu badań do pliku %s ..."
inline constexpr const char kSaveFailed[] = "B\xB3\xB9"
                                            "d podczas zapisu bada\xF1 do pliku %s ...";
// "Brak wolnej nazwy pliku %s: numery od 000 do 999 są zajęte!"
inline constexpr const char kNoFreeName[] =
    "Brak wolnej nazwy pliku %s: numery od 000 do 999 s\xB9 "
    "zaj\xEA"
    "te!";

// A KV318 or KV146 transmission that the full transfer buffer cut short: the
// number of tests still to come.
// The window's: "Bufor (409600 B) zapełnił się: %u badań nie odebrano, reszta
// transmisji została pominięta", the command line's in English.
inline constexpr const char kTransmissionCut[] =
    "the buffer (409600 B) filled up with %u tests still to come; the rest was not received";
inline constexpr const char kTransmissionCutPolish[] =
    "Bufor (409600\xA0"
    "B) zape\xB3ni\xB3 si\xEA: %u bada\xF1 nie odebrano, reszta transmisji "
    "zosta\xB3"
    "a pomini\xEAta";
// A reception that runs without its journal: a crash before the save would lose it.
// The window's: "Odbiór trwa bez dziennika: zapisz dane zaraz po jego zakończeniu".
inline constexpr const char kNoJournal[] =
    "the reception runs without its journal: save the data as soon as it ends";
inline constexpr const char kNoJournalPolish[] =
    "Odbi\xF3r trwa bez dziennika: zapisz dane zaraz po jego zako\xF1"
    "czeniu";
// "Brak dostępu do katalogu danych %s: %s": the variable or path, the system's reason.
inline constexpr const char kDataDirectoryProblem[] = "Brak dost\xEApu do katalogu danych %s: %s";
// "Odzyskano niezapisane dane transmisji z %s (%u B) do pliku %s", a no-break
// space between the number and its unit.
inline constexpr const char kRecovered[] = "Odzyskano niezapisane dane transmisji z %s (%u\xA0"
                                           "B) do pliku %s";
// "Nie udało się odzyskać danych transmisji z dziennika %s: %s"
inline constexpr const char kRecoveryFailed[] =
    "Nie uda\xB3o si\xEA odzyska\xE6 danych transmisji z dziennika %s: %s";
// Received data that no save holds, let go by the program: the start, the
// bytes and the host path in the recovered folder. In these texts a no-break
// space joins a number and its unit, which a line break must not part.
// "Niezapisane dane transmisji z %s (%u B) zachowano w pliku %s"
inline constexpr const char kKeptUnsaved[] = "Niezapisane dane transmisji z %s (%u\xA0"
                                             "B) zachowano w pliku %s";
// "Nie udało się zachować niezapisanych danych transmisji z %s (%u B): %s\nDane pozostają w
// dzienniku %s i zostaną odzyskane przy następnym uruchomieniu programu."
inline constexpr const char kKeepFailed[] =
    "Nie uda\xB3o si\xEA zachowa\xE6 niezapisanych danych transmisji z %s (%u\xA0"
    "B): %s\nDane "
    "pozostaj\xB9 w dzienniku %s i zostan\xB9 odzyskane przy nast\xEApnym uruchomieniu programu.";
// A dead run's journal whose bytes its save holds whole: start, bytes, the file.
// "Dane transmisji z %s (%u B) zostały zapisane w pliku %s przed przerwaniem programu."
inline constexpr const char kAlreadySaved[] =
    "Dane transmisji z %s (%u\xA0"
    "B) zosta\xB3y zapisane w pliku %s przed przerwaniem programu.";
// A journal of another data directory: its start, bytes, directory and path.
// "Dziennik transmisji z %s (%u B) należy do katalogu danych %s i czeka w pliku %s na
// uruchomienie programu z tym katalogiem."
inline constexpr const char kJournalElsewhere[] =
    "Dziennik transmisji z %s (%u\xA0"
    "B) nale\xBFy do katalogu danych %s i czeka w pliku %s na "
    "uruchomienie programu z tym katalogiem.";
// "Nie można zarezerwować miejsca na dysku dla dziennika transmisji (%s): przy zapełnionym
// dysku dziennik może nie objąć całej transmisji."
inline constexpr const char kJournalNotReserved[] =
    "Nie mo\xBFna zarezerwowa\xE6 miejsca na dysku dla dziennika transmisji (%s): przy "
    "zape\xB3nionym dysku dziennik mo\xBF"
    "e nie obj\xB9\xE6 ca\xB3"
    "ej transmisji.";
// "Błąd zapisu dziennika transmisji (%s): dane odebrane po %u B nie są chronione. Proszę
// zapisać dane zaraz po zakończeniu transmisji."
inline constexpr const char kJournalFailed[] =
    "B\xB3\xB9"
    "d zapisu dziennika transmisji (%s): dane odebrane po %u\xA0"
    "B nie s\xB9 chronione. Prosz\xEA "
    "zapisa\xE6 dane zaraz po zako\xF1"
    "czeniu transmisji.";
// Added to the main dialog's caption while a reception runs whose journal has no
// room reserved on the disk (said once a run).
// "dziennik bez rezerwacji miejsca na dysku"
inline constexpr const char kJournalNotReservedCaption[] =
    "dziennik bez rezerwacji miejsca na dysku";
// The main dialog's caption while a reception runs on without its journal.
// "UWAGA: dziennik transmisji nie jest zapisywany!"
inline constexpr const char kJournalFailedCaption[] =
    "UWAGA: dziennik transmisji nie jest zapisywany!";
// "End" with received data that no save holds (Tak / Nie / Anuluj).
// "Odebrane dane nie zostały zapisane.\nZapisać je przed zakończeniem programu?"
inline constexpr const char kAskSaveBeforeEnd[] =
    "Odebrane dane nie zosta\xB3y zapisane.\nZapisa\xE6 je przed zako\xF1"
    "czeniem programu?";
// The caption's note while it runs, and who when nobody can be seen holding it.
// "UWAGA: inny program otworzył port!", "nieznany proces"
inline constexpr const char kOtherOpenerCaption[] = "UWAGA: inny program otworzy\xB3 port!";
inline constexpr const char kUnknownProcess[] = "nieznany proces";
// Another program opened the port's device during a reception: port, device, who.
// "Inny program otworzył %s (%s) w czasie transmisji: %s. Część danych mogła zostać utracona."
inline constexpr const char kOtherOpener[] =
    "Inny program otworzy\xB3 %s (%s) w czasie transmisji: %s. Cz\xEA\x9C\xE6 danych mog\xB3"
    "a zosta\xE6 utracona.";
// A reception that cannot be added to the catalogue: the catalogue's path, the reason.
// The window's: "Nie można dopisać odbioru do katalogu %s: %s", the command line's in English.
inline constexpr const char kCatalogueProblem[] =
    "the reception cannot be added to the catalogue %s: %s";
inline constexpr const char kCatalogueProblemPolish[] =
    "Nie mo\xBFna dopisa\xE6 odbioru do katalogu %s: %s";

// ---- Progress window ------------------------------------------------------------------
// "Proszę czekać ..."
inline constexpr const char kProgressCaption[] = "Prosz\xEA czeka\xE6 ...";
inline constexpr const char kProgressBarPiece[] = "|";
inline constexpr const char kProgressMarkOn[] = "*";
inline constexpr const char kProgressMarkOff[] = " ";

// ---- Log loading ---------------------------------------------------------------------
inline constexpr const char kLoadLogTitle[] = "Odczyt pliku do bufora";
inline constexpr const char kLogFilterName[] = "Bufor Transmisji (*.log)";
inline constexpr const char kLogFilterPattern[] = "*.log";
inline constexpr const char kLogExtension[] = "log";
// "Plik %s jest za duży dla bufora transmisji (%li B, bufor %li B)!", no-break
// spaces between the numbers and their unit.
inline constexpr const char kLogTooLarge[] = "Plik %s jest za du\xBF"
                                             "y dla bufora transmisji (%lli\xA0"
                                             "B, bufor "
                                             "%lli\xA0"
                                             "B)!";
// "Nazwa pliku %s jest za długa (najwyżej %i znaków)!"
inline constexpr const char kLogNameTooLong[] = "Nazwa pliku %s jest za d\xB3uga (najwy\xBF"
                                                "ej %i znak\xF3w)!";

// "Nie można odczytać pliku %s: %s" (the path, then the system's reason).
inline constexpr const char kLogUnreadable[] = "Nie mo\xBF"
                                               "na odczyta\xE6 pliku %s: %s";
// The file had another length when it was read than a moment before.
inline constexpr const char kLogChangedWhileRead[] = "plik zmieni\xB3 si\xEA podczas odczytu";

// ---- Chart dialog ----------------------------------------------------------------------
inline constexpr const char kChartVol[] = "Wykres VOL.";
inline constexpr const char kChartCo2[] = "Wykres CO2.";
inline constexpr const char kChartO2[] = "Wykres O2.";
inline constexpr const char kChartEkg[] = "Przebieg EKG.";
// "Liczba wszystkich próbek X: %li."
inline constexpr const char kChartTotal[] = "Liczba wszystkich pr\xF3"
                                            "bek X: %li.";
inline constexpr const char kChartRange[] = "Zakres widocznych X: <%li,%li>";
inline constexpr const char kChartCaption[] = "%s - %s";
// "Brak danych do eksportu! Najpierw zapisz dane Ardo lub wczytaj plik logu."
inline constexpr const char kChartNothingToExport[] =
    "Brak danych do eksportu! Najpierw zapisz dane Ardo lub wczytaj plik logu.";
// "Kanały zostały wyeksportowane do pliku %s"
inline constexpr const char kChartExported[] = "Kana\xB3y zosta\xB3y wyeksportowane do pliku %s";
// "Błąd podczas eksportu kanałów do pliku %s ..."
inline constexpr const char kChartExportFailed[] =
    "B\xB3\xB9"
    "d podczas eksportu kana\xB3\xF3w do pliku %s ...";

// ---- Calibration dialog -------------------------------------------------------------------
inline constexpr const char kCalibFileName[] = "CALIB.TXT";
// "Błąd otwarcia pliku CALIB.TXT !!!"
inline constexpr const char kCalibFileError[] = "B\xB3\xB9"
                                                "d otwarcia pliku CALIB.TXT !!!";
inline constexpr const char kCalibHeader[] = "( Numer odczytu )   Numer zapisu";
// " Kanał "
inline constexpr const char kCalibFirstChannel[] = " Kana\xB3 ";
inline constexpr const char kCalibOtherChannel[] = " ...";
inline constexpr const char kCalibChannelNumber[] = "%i";
inline constexpr const char kDefaultSampleSeparator[] = ", ";
inline constexpr const char kSampleInfoKey[] = "SampleInfo%i";
inline constexpr const char kNoSampleInfo[] = "Brak informacji!";
// "Próbka %i - %s"
inline constexpr const char kSampleDescription[] = "Pr\xF3"
                                                   "bka %i - %s";
inline constexpr const char kSavedLineEnd[] = "\r\n";
// A dialog's caption with the file it keeps open: caption, " [", file name, "]".
inline constexpr const char kCaptionFileOpen[] = " [";
inline constexpr const char kCaptionFileClose[] = "]";

// ---- DTR two-byte mode ----------------------------------------------------------------------
inline constexpr const char kDtrFileName[] = "DTR2FILE.TXT";
// "Błąd otwarcia pliku DTR2FILE.TXT !!!"
inline constexpr const char kDtrFileError[] = "B\xB3\xB9"
                                              "d otwarcia pliku DTR2FILE.TXT !!!";
inline constexpr const char kDtrStatus[] = "Transmisja: DTR - 2 bajty  ...";
inline constexpr const char kDtrBlockByte[] = " %2i:%03i";
inline constexpr const char kDecimalSetting[] = "%i";

// ---- Editors ----------------------------------------------------------------------------
inline constexpr const char kDefaultEditor[] = "notepad %s";
// "Brak pliku do edycji: dane nie zostały jeszcze zapisane!": an editor asked
// for while the name is still the unnumbered template.
inline constexpr const char kNothingSavedYet[] =
    "Brak pliku do edycji: dane nie zosta\xB3y jeszcze zapisane!";
// "Nie można uruchomić edytora: " (the editor cannot be started), the command after it.
inline constexpr const char kEditorNotStarted[] = "Nie mo\xBFna uruchomi\xE6 edytora: ";

} // namespace nuv::texts
