// The controller's data files as main's start sequence reads them and its pass and
// orderly end write them: strings and virtual strings (jar and string deletes, changed
// or missing files, split-string rebuilds), the controller I/O, remote-unit and bank
// files, and the flush of every pending write before a reset or shutdown.
#pragma once

// Database files of strings and virtual strings, as the pass writes them: jar and
// string delete requests, changed or missing files, split-string rebuilds (strings);
// changed, missing or deleted virtual strings and their files by mode. A discovery
// holds a pending write back for one pass at most.
void WriteChangedStringFiles();
void WriteChangedVirtualStringFiles();
// Writes every file with a pending update, a running discovery notwithstanding: the
// last thing main does to the files before an orderly reset or shutdown.
void FlushPendingDataFiles();
// True while the last write of a string, virtual-string or misc data file failed: a
// restart then loads its former content. The file and the error go to `file`, `error`.
bool ConfigurationFilesUnwritten(const char** file, int* error);
// The outcome of a write of miscData.d (the pass writes it too).
void NoteMiscDataWrite(int result);

// Data files of the remote units, controller I/O and banks: read at start, written by
// the pass once the site is initialized.
void ReadControllerIoFile();
void ReadRemoteUnitFiles();
void ReadBankFiles();
void WriteControllerAndRemoteUnitFiles();
void WriteBankFiles();
