// The numbered output files in c:\nuv\: text file, binary file, Ardo log and
// transfer log, each with its own name template, name area and save.
#pragma once

#include <cstdint>
#include <string>

namespace nuv {

inline constexpr int kNameAreaSize = 256;
inline constexpr uint32_t kTextStartOffset = 4; // the text file leaves out the KV318 header

// Each holds its template until the first save of its kind, then the last
// chosen name in upper case.
extern char textFileName[kNameAreaSize];
extern char binaryFileName[kNameAreaSize];
extern char ardoLogName[kNameAreaSize];
extern char transferLogName[kNameAreaSize];

// Each answers 1 when the file holds every byte, 0 after the error box.
int16_t SaveTextFile(); // converts the buffer first
int16_t SaveBinaryFile();
int16_t SaveArdoLog();
int16_t SaveTransferLog();

// The bytes as the next free transfer log (MINI###W.LOG) or Ardo log
// (ARDO###W.LOG), published whole; the chosen name (upper case) in chosenName,
// which holds kNameAreaSize characters. 0 with the reason (UTF-8) when it cannot be
// saved. No dialog, status line or name area is touched (recovery at start-up).
int16_t SaveAsNextLog(bool ardo, const uint8_t* bytes, uint32_t count, char* chosenName,
                      std::string& reason);

// Host paths of the files saved since the last call (the headless front end lists
// them). Only files that hold every byte and are on the disk.
void TakeWrittenFiles(void (*each)(const char* hostPath));

// Told the host path of every file once it is on the disk whole (the catalogue
// of receptions lists them); nullptr: nobody.
void SetSavedFileListener(void (*listener)(const std::string& hostPath));

// How many saves have failed since the start (the headless front end's exit status).
uint32_t FailedSaveCount();

// Puts the name areas back to their templates (tests).
void ResetOutputFiles();

} // namespace nuv
