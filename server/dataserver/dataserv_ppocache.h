// PPO cache: the data server's own named values in heap 2 (initial values
// of init_ppo.ini, "obrix:OTF." and "obrix:TXFS." variables, driver-instance
// variables and the user table), the stored variables of
// "TXFS_PPO_List.txt", and the small commands of "obrix:CMD" and
// "obrix:DynamicPPOFileDel".
//
// Entries are appended and never removed; a name is found at its first
// (oldest) entry. A lock of the cache is held for every append and every
// copy into or out of an entry, and a new entry is linked only once it is
// complete, so lookups need no lock.
#pragma once

inline constexpr int VARN_MAX_USERS = 100;        // the user table never grows beyond this
inline constexpr int VARN_PPO_SLEEP_MAX_MS = 60000; // longest "obrix:OTF.SCADATESTS.PPOSLEEP"
inline constexpr char VARN_STORED_PPO_FILE[] = "TXFS_PPO_List.txt";
// The stored file is written under this name and renamed over the old one;
// like the stored file it is never served.
inline constexpr char VARN_STORED_PPO_TEMP_FILE[] = "~TXFS_PPO_List.txt";
inline constexpr char VARN_INIT_PPO_FILE[] = "init_ppo.ini";

// Empties heap 2 and the cache, sets one user, then adds the initial values
// of init_ppo.ini. Runs during the data server's initialisation, before any
// thread uses the cache.
void DS_PPO_CACHE_init(void);

// Answers a cache name into value (256 bytes), creating its entry with its
// default on the first read: 1, or 0 when heap 2 had no room for the entry
// (value then holds the default).
int DS_PPO_CACHE_readVal(const char *name, char *value);
// Writes a cache name or runs a user-table or file command: 1 (also when the
// write is ignored), or 0 when heap 2 had no room or the stored file asked
// for ("obrix:TXFS.WRITESFPPOFILE_NOW") was not written. Null arguments
// answer 1.
int DS_PPO_CACHE_writeVal(const char *name, const char *value);
// The value of an existing entry into value (256 bytes): 1, or 0 (value
// untouched) when the name has no entry. Creates nothing.
int DS_PPO_CACHE_lookup(const char *name, char *value);

// Reads a file of the init_ppo.ini form from the application folder.
void DS_InitPPOfromFiles(const char *file);

// Writes the stored variables to "TXFS_PPO_List.txt" of the alarm and trend
// configuration folder (when varnFileStoredPPO_enable is 1) through a
// temporary file, so that a failed write leaves the old file; the folder is
// made when missing. Returns 1 when written, 0 when not (switched off, or a
// failure, logged at every debug level).
int VARN_writeFileStoredPPOs(void);
// Adds the stored variables of "TXFS_PPO_List.txt" (when
// varnFileStoredPPO_enable is 1); names that have an entry keep it.
void VARN_readFileStoredPPONUpdateObrixPPOs(void);

// The command of a write to "obrix:CMD" (any case): "COPYSCADALOGTOHMIDIR"
// copies the log into the HMI folder and answers that result; anything else
// answers 0.
int VARN_PPOCmd(const char *command);
// Deletes the dynamic PPO file when dynamicPPOFile_enable is 1 and it
// exists: the result of the removal (0 removed); otherwise 0.
int VARN_deleteDriversDynamicPPOFile(void);
