// The library's own handles of files of the HMI folder (1..15), through
// which the RAM-disk front end reads pages from the device's disk.
#pragma once

// Opens an HMI-folder file for reading (HMI_FOPEN "rb") under the lowest
// free handle 1..15; -1 when it does not open or all 15 are in use
// ("Critical error: No more free file handle!"). While export_en is set the
// file is also copied whole into the export folder under its last element.
int openFile(const char *name);
// Only an open handle 1..15 does something; any other is ignored.
void closeFile(int handle);
// The size measured at opening; 0 for a handle that is not open.
int fileSize(int handle);
int readBuffer(int handle, void *buffer, int count); // 0 for a handle that is not open
int readChar(int handle);                            // -1 for a handle that is not open
int file_seek(int handle, long offset, int whence);  // -1 for a handle that is not open
long file_tell(int handle);                          // -1 for a handle that is not open
// The library keeps no file times: 0.
int FIF_fileStat(int handle);
int FIF_fileModified(int handle);
