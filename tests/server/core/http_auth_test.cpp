// http_auth.ini into the Basic-authentication record, VarnSecrets.ini into
// the server's secrets, and the decoding of stored passwords.
#include "server/core/VarnWebServ.h"
#include "server/core/logger.h"
#include "server/server_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

using namespace srvtest;

namespace {

// Sixty-four hexadecimal digits whose byte at index i has the value i, so the parsed key can be
// checked in a loop without a second table.
const char kKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// Marks a null pointer in the expected values, which keeps "never set" apart from "set but empty".
const char kNull[] = "<null>";

// Building a std::string from a null pointer is undefined, so every pointer the server hands out
// passes through here before it is compared.
std::string text(const char *s) { return s != nullptr ? s : kNull; }

// A copy of what the global pHttpAuth held after one load, plus the log of that load. Tests can
// keep several results side by side, because a later load does not change the strings copied here.
// With record false the other fields except log keep their defaults.
struct Auth {
    bool record = false;
    int mask = 0;
    std::string user, password, credential, realm;
    std::string log;
};

// Reads the secrets and then http_auth.ini (each only when given) in a fresh
// application folder, as the start does.
Auth readFiles(const std::optional<std::string> &authFile, const std::optional<std::string> &secrets = std::nullopt) {
    TempDir dir;
    // The logger must be set up before the loads, since their messages are part of what the tests
    // check.
    setUpLogger(dir.path());
    if (authFile) writeFile(dir.file("http_auth.ini"), *authFile);
    if (secrets) writeFile(dir.file("VarnSecrets.ini"), *secrets);
    // The secrets come first: an enciphered password in http_auth.ini can only be decoded once
    // pwdAesKey is known.
    VARN_loadSecretsFile();
    VARN_loadHttpAuthFile();
    // The log is closed before it is read back, so the text compared is the finished file.
    log_closeFile();
    Auth a;
    a.log = readFile(dir.file("VarnWebServ_log.txt"));
    if (pHttpAuth != nullptr) {
        a.record = true;
        a.mask = pHttpAuth->enabled;
        a.user = text(pHttpAuth->user);
        a.password = text(pHttpAuth->password);
        a.credential = text(pHttpAuth->credential);
        a.realm = text(pHttpAuth->realm);
    }
    return a;
}

// The start of the logged line; the tests append the reason and a newline, so a longer reason with
// the same beginning would not match.
const char kNoCredential[] = "http_auth.ini: authentication enabled but no credential: ";

} // namespace

TEST(HttpAuthFile, LinesIntoMaskAndCredential) {
    const std::string longLine(300, 'z');
    struct Row {
        std::string file;
        // Without an enabled line the mask is 1; a value that is no number, such as "x", gives 0.
        int mask;
        std::string credential;
        std::string realm;
        const char *reason; // the logged reason, or null for no line
    } rows[] = {
        {"auth.basic.enabled=3\r\nauth.basic.user= admin \r\nauth.basic.pass=secret\r\nauth.basic.realm=Panel \r\n", 3,
         "YWUkaM59x0YpbvG0", "Panel ", nullptr},
        {"AUTH.BASIC.ENABLED=2\nauth.basic.user=admin\nauth.basic.pass=secret\n", 2, "YWUkaM59x0YpbvG0", kNull, nullptr},
        {"auth.basic.user=admin", 1, kNull, kNull, "no password"},
        {"auth.basic.pass=secret\n", 1, kNull, kNull, "no user"},
        {"auth.basic.user=admin\nauth.basic.pass=   \n", 1, kNull, kNull, "no password"},
        {"auth.basic.enabled=0\nauth.basic.user=admin\nauth.basic.pass=secret\n", 0, kNull, kNull, nullptr},
        {"auth.basic.enabled=x\nauth.basic.user=admin\nauth.basic.pass=secret\n", 0, kNull, kNull, nullptr},
        {"#c\n\nauth.basic.user=a\nauth.basic.user=b\nauth.basic.pass=p\n", 1, "Yjpw", kNull, nullptr},
        {longLine + "\nauth.basic.user=u\nauth.basic.pass=p\n", 1, "dTpw", kNull, nullptr},
        {"auth.basic.user=u\nauth.basic.pass=p\nauth.basic.realm=\n", 1, "dTpw", "", nullptr},
        {"#auth.basic.enabled=0\n auth.basic.enabled=0\nauth.basic.user=u\nauth.basic.pass=p", 1, "dTpw", kNull,
         nullptr},
        {"", 1, kNull, kNull, "no user"},
    };
    for (const Row &row : rows) {
        // The default user password is set so that its own missing-password warning stays out of
        // these logs.
        Auth a = readFiles(row.file, std::string("default_user_password=d\n"));
        ASSERT_TRUE(a.record) << row.file;
        EXPECT_EQ(a.mask, row.mask) << row.file;
        EXPECT_EQ(a.credential, row.credential) << row.file;
        EXPECT_EQ(a.realm, row.realm) << row.file;
        // Without a reason the prefix must be absent altogether. This covers the rows with mask 0
        // too: they have no credential, but authentication is off and nothing is reported.
        if (row.reason == nullptr)
            EXPECT_EQ(a.log.find(kNoCredential), std::string::npos) << row.file << "\n" << a.log;
        else
            EXPECT_NE(a.log.find(std::string(kNoCredential) + row.reason + "\n"), std::string::npos)
                << row.file << "\n"
                << a.log;
    }
    // The first row has blanks around the user and one behind the realm: " admin " is trimmed to
    // "admin", while "Panel " keeps its blank.
    Auth first = readFiles(rows[0].file, std::string("default_user_password=d\n"));
    EXPECT_EQ(first.user, "admin");
    EXPECT_EQ(first.password, "secret");
}

TEST(HttpAuthFile, LongLineIsCutAndTheRestDropped) {
    // The value is cut at 255 characters of the line; what follows on that
    // line never becomes a line of its own.
    const std::string user(255 - std::strlen("auth.basic.user="), 'u');
    // The key takes 16 characters and the user 239, so the text "auth.basic.enabled=0" starts at
    // character 256. Read as a line of its own it would turn the mask to 0.
    Auth a = readFiles("auth.basic.user=" + user + "auth.basic.enabled=0\nauth.basic.pass=p\n",
                       std::string("default_user_password=d\n"));
    EXPECT_EQ(a.mask, 1);
    EXPECT_EQ(a.user, user);
    // A credential needs a password, so the line after the overlong one was still read.
    EXPECT_NE(a.credential, kNull);
}

TEST(HttpAuthFile, MissingFileProtectsNothing) {
    // A missing file differs from an empty one, which yields a record with mask 1 and the reason
    // "no user". A record left by an earlier load must be gone as well.
    Auth a = readFiles(std::nullopt, std::string("default_user_password=d\n"));
    EXPECT_FALSE(a.record);
    EXPECT_EQ(pHttpAuth, nullptr);
}

TEST(HttpAuthFile, EncipheredPasswordNeedsTheKey) {
    const std::string file = "auth.basic.user=admin\nauth.basic.pass=#AES256#ItNTNB5yAzh/tHM0rg/k+Q==\n";
    Auth withKey = readFiles(file, "pwdAesKey=" + std::string(kKey) + "\ndefault_user_password=d\n");
    EXPECT_EQ(withKey.mask, 1);
    // The same credential as for the plain password in the table above: the stored form makes no
    // difference once decoded.
    EXPECT_EQ(withKey.credential, "YWUkaM59x0YpbvG0");
    EXPECT_EQ(withKey.password, "secret");

    // Fail closed: the mask stays, nothing can match.
    Auth withoutKey = readFiles(file, std::string("default_user_password=d\n"));
    EXPECT_EQ(withoutKey.mask, 1);
    EXPECT_EQ(withoutKey.credential, kNull);
    EXPECT_NE(withoutKey.log.find(std::string(kNoCredential) + "password cannot be decoded\n"), std::string::npos)
        << withoutKey.log;

    // The last password line decides.
    Auth later = readFiles(file + "auth.basic.pass=plain\n", std::string("default_user_password=d\n"));
    EXPECT_EQ(later.credential, "YWFwyH51jXhjzP7=");
    Auth earlier = readFiles("auth.basic.user=admin\nauth.basic.pass=plain\nauth.basic.pass=#AES256#ItNTNB5yAzh/"
                             "tHM0rg/k+Q==\n",
                             std::string("default_user_password=d\n"));
    // An undecodable last line also discards the plain password before it; there is no falling
    // back to the earlier one.
    EXPECT_EQ(earlier.credential, kNull);
}

TEST(DecodePwd, StoredFormsIntoPlainPasswords) {
    TempDir dir;
    setUpLogger(dir.path());
    writeFile(dir.file("VarnSecrets.ini"), "pwdAesKey=" + std::string(kKey) + "\n");
    VARN_loadSecretsFile();
    struct Row {
        const char *stored;
        const char *plain;
    } rows[] = {
        {"#AES256#ItNTNB5yAzh/tHM0rg/k+Q==", "secret"},
        {"#AES256#2MlXWOM1PlMPpSvRDnO5hg==", "0123456789abcdef"},
        {"#AES256#2MlXWOM1PlMPpSvRDnO5hq639Tm1TMoRKpoom394AjA=", "0123456789abcdefX"},
        {"#AES256#ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {"#aes256#ItNTNB5yAzh/tHM0rg/k+Q==", "#aes256#ItNTNB5yAzh/tHM0rg/k+Q=="},
        {"plain", "plain"},
        {"", ""},
    };
    // The prefix is matched with its case, so "#aes256#" text comes back whole. Twenty Base64
    // characters make 15 bytes, less than one 16-byte AES block, and such text comes back without
    // its prefix. A password of 16 characters fills its block, leaving no zero byte to end it.
    for (const Row &row : rows) EXPECT_EQ(text(decodePwd(row.stored)), row.plain) << row.stored;
    // The longest form: six blocks, 96 characters without a zero byte.
    EXPECT_EQ(text(decodePwd("#AES256#Cwv6iCw98vV6/z/ZYB70ztOG48jjzg+m3gQ2CHl+8/Ee/8MCNFzYX6d5cfLFImcMxfPvEhWLf7CCEUKJBgB1"
                             "xAsL+ogsPfL1ev8/2WAe9M7ThuPI484Ppt4ENgh5fvPx")),
              "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-_abcdefghijklmnopqrstuvwxyz012345");
    EXPECT_EQ(decodePwd(nullptr), nullptr);

    // Loading an emptied file drops the key held from before; enciphered passwords then give null,
    // while plain ones still pass through.
    writeFile(dir.file("VarnSecrets.ini"), "");
    VARN_loadSecretsFile();
    EXPECT_EQ(decodePwd("#AES256#ItNTNB5yAzh/tHM0rg/k+Q=="), nullptr);
    EXPECT_EQ(text(decodePwd("plain")), "plain");
    log_closeFile();
}

TEST(SecretsFile, KeysPasswordsAndWarnings) {
    const std::string keyLine = "pwdAesKey=" + std::string(kKey) + "\n";
    const char kKeyError[] = "VarnSecrets.ini: pwdAesKey must be 64 hexadecimal digits\n";
    const char kWarning[] = "VarnSecrets.ini: default_user_password is not set, the default user has an empty password\n";
    struct Row {
        std::optional<std::string> file;
        // The last key line decides even when it is bad: a valid key followed by an empty one
        // leaves no key and logs one error.
        bool keySet;
        int keyErrors;
        std::string service; // kNull: unset
        std::string defaultUser;
        int warnings;
    } rows[] = {
        {keyLine, true, 0, kNull, "", 1},
        {"PWDAESKEY=  " + std::string(kKey) + " \r\n", true, 0, kNull, "", 1},
        {"pwdAesKey=" + std::string(kKey).substr(1) + "\n", false, 1, kNull, "", 1},
        {"pwdAesKey=g" + std::string(kKey).substr(1) + "\n", false, 1, kNull, "", 1},
        {keyLine + "pwdAesKey=\n", false, 1, kNull, "", 1},
        {"service_password= s3 \ndefault_user_password=\tdu p \n", false, 0, "s3", "du p", 0},
        {"#service_password=no\nService_Password=\ndefault_user_password=a\ndefault_user_password=b\n", false, 0, kNull,
         "b", 0},
        {std::nullopt, false, 0, kNull, "", 1},
    };
    for (const Row &row : rows) {
        Auth a = readFiles(std::nullopt, row.file);
        const std::string label = row.file.value_or("<no file>");
        const uint8_t *key = VARN_getPwdAesKey();
        EXPECT_EQ(key != nullptr, row.keySet) << label;
        // EXPECT_EQ does not stop the test, so the pointer is checked again before its 32 bytes
        // are read.
        if (key != nullptr && row.keySet) {
            for (int i = 0; i < 32; ++i) EXPECT_EQ(key[i], i) << label;
        }
        EXPECT_EQ(countOf(a.log, kKeyError), static_cast<size_t>(row.keyErrors)) << label;
        EXPECT_EQ(text(VARN_getServicePassword()), row.service) << label;
        EXPECT_EQ(text(VARN_getDefaultUserPassword()), row.defaultUser) << label;
        EXPECT_EQ(countOf(a.log, kWarning), static_cast<size_t>(row.warnings)) << label;
    }
    // Key and passwords outlive the temporary folder, so a last load of an empty file keeps them
    // from reaching later tests in the same process.
    readFiles(std::nullopt, std::string(""));
}
