// FILESYS on a private data root: dispositions and error results, confinement, case-insensitive
// lookups, the flash logs, searches, sizes above 4 GiB, the location folders and received files.
#include "LoadableModules/VextrelIPM/tests/library/FILESYS/FilesysTestSupport.h"
#include "lib_vextrel/FILESYS/FILESYS.h"

#include "DidaruzuDovodoro/SystemInterfaceLayer/OsError.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>

using DidaruzuDovodoro::OSIL::getLastError;
using DidaruzuDovodoro::OSIL::setLastError;

namespace {

using filesystest::FilesysTest;

// Runs each disposition against a missing and an existing file, then the values 0 and 6, which are
// refused without touching the disk.
TEST_F(FilesysTest, DispositionsAndErrorResults) {
    struct Case {
        uint32_t disposition;
        bool exists;
        bool opens;
        uint32_t lastError;
        const char* contentAfter; // null: no file
    };
    // A successful open can still leave a last error: CREATE_ALWAYS and OPEN_ALWAYS give 183 when
    // the file was already there, and 0 when they made it. Only the content tells them apart then:
    // CREATE_ALWAYS leaves "" and OPEN_ALWAYS keeps "old".
    const Case cases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, 80, "old"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, 183, ""},
        {OPEN_EXISTING, false, false, 2, nullptr},
        {OPEN_EXISTING, true, true, 0, "old"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, 183, "old"},
        {TRUNCATE_EXISTING, false, false, 2, nullptr},
        {TRUNCATE_EXISTING, true, true, 0, ""},
        {0, true, false, 87, "old"},
        {6, false, false, 87, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.disposition) + (c.exists ? " existing" : " missing"));
        const std::string path = ram() + "file.dat";
        // The round before may have left its file here, which would turn a "missing" case into an
        // "existing" one.
        std::filesystem::remove(path);
        if (c.exists)
            write(path, "old");
        // A value no case expects, so an open that succeeds without setting the last error to 0 is
        // caught.
        setLastError(12345);
        HANDLE file = FILESYS_createFile(L"file.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition,
                                         0, nullptr, FILESYS_LOCATION_RAM);
        // Read straight after the open, before the close below can change it.
        EXPECT_EQ(c.lastError, getLastError());
        EXPECT_EQ(c.opens, file != INVALID_HANDLE_VALUE);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(FILESYS_close(file));
        }
        if (c.contentAfter == nullptr)
            EXPECT_FALSE(std::filesystem::exists(path));
        else
            EXPECT_EQ(c.contentAfter, read(path));
    }
    // A missing folder, a folder opened as a file, a closed handle.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FILESYS_openFile(L"none/file.dat", GENERIC_READ, OPEN_EXISTING, 0, 1));
    // A missing folder on the way gives 3, while a missing file in a folder that exists gives 2,
    // as in the table above.
    EXPECT_EQ(3u, getLastError());
    std::filesystem::create_directory(ram() + "folder");
    EXPECT_EQ(INVALID_HANDLE_VALUE, FILESYS_openFile(L"folder", GENERIC_READ, OPEN_EXISTING, 0, 1));
    EXPECT_EQ(5u, getLastError());
    EXPECT_FALSE(FILESYS_close(INVALID_HANDLE_VALUE));
    EXPECT_EQ(6u, getLastError());
}

// Follows one file of ten bytes through write, seek and read, then copies and moves it between the
// RAM and flash folders.
TEST_F(FilesysTest, ReadWriteSeekAndCopyMoveErrors) {
    HANDLE file =
        FILESYS_openFile(L"data.bin", GENERIC_WRITE | GENERIC_READ, CREATE_ALWAYS, 0, FILESYS_LOCATION_RAM);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    uint32_t count = 0;
    EXPECT_TRUE(FILESYS_write(file, "0123456789", 10, &count));
    EXPECT_EQ(10u, count);
    int64_t position = -1;
    EXPECT_TRUE(FILESYS_setFilePointer(file, 4, FILE_BEGIN, &position));
    EXPECT_EQ(4, position);
    // Zero-filled and larger than the data, so the six bytes read are followed by a terminator and
    // can be compared as a string.
    char buffer[16] = {};
    // Sixteen bytes are asked for from position 4 of 10, so the read succeeds with a short count
    // of 10 - 4 = 6.
    EXPECT_TRUE(FILESYS_read(file, buffer, sizeof buffer, &count));
    EXPECT_EQ(6u, count);
    EXPECT_STREQ("456789", buffer);
    uint64_t size = 0;
    EXPECT_TRUE(FILESYS_getHandleSize(file, &size));
    EXPECT_EQ(10u, size);
    EXPECT_TRUE(FILESYS_close(file));

    // With true as the third argument the copy refuses an existing target: the first call makes
    // copy.bin, and the same call again fails with 80.
    EXPECT_TRUE(
        FILESYS_copyFile(L"data.bin", L"copy.bin", true, FILESYS_LOCATION_RAM, FILESYS_LOCATION_FLASH));
    EXPECT_EQ("0123456789", read(flash() + "copy.bin"));
    EXPECT_FALSE(
        FILESYS_copyFile(L"data.bin", L"copy.bin", true, FILESYS_LOCATION_RAM, FILESYS_LOCATION_FLASH));
    EXPECT_EQ(80u, getLastError());
    EXPECT_FALSE(
        FILESYS_copyFile(L"nothing.bin", L"x.bin", false, FILESYS_LOCATION_RAM, FILESYS_LOCATION_RAM));
    EXPECT_EQ(2u, getLastError());
    // A move does not replace an existing target either, but reports 183 where the copy gave 80.
    // The source stays in place, as the next move still finds data.bin.
    EXPECT_FALSE(FILESYS_moveFile(L"data.bin", L"copy.bin", FILESYS_LOCATION_RAM, FILESYS_LOCATION_FLASH));
    EXPECT_EQ(183u, getLastError());
    EXPECT_TRUE(FILESYS_moveFileA("data.bin", "moved.bin", FILESYS_LOCATION_RAM, FILESYS_LOCATION_FLASH));
    EXPECT_FALSE(std::filesystem::exists(ram() + "data.bin"));
    EXPECT_EQ("0123456789", read(flash() + "moved.bin"));
    EXPECT_TRUE(FILESYS_moveFileSameLocation(L"moved.bin", L"MOVED2.bin", FILESYS_LOCATION_FLASH));
    EXPECT_TRUE(std::filesystem::exists(flash() + "MOVED2.bin"));

    EXPECT_TRUE(FILESYS_createDirectory(L"sub", nullptr, FILESYS_LOCATION_RAM));
    EXPECT_FALSE(FILESYS_createDirectory(L"sub", nullptr, FILESYS_LOCATION_RAM));
    EXPECT_EQ(183u, getLastError());
    // Only the last folder of a path is made: "a" does not exist, so the call fails with 3 instead
    // of creating both.
    EXPECT_FALSE(FILESYS_createDirectory(L"a/b", nullptr, FILESYS_LOCATION_RAM));
    EXPECT_EQ(3u, getLastError());
    // A folder is not deleted through the file call; it fails with 5, the same result as opening a
    // folder as a file.
    EXPECT_FALSE(FILESYS_deleteFile(L"sub", FILESYS_LOCATION_RAM));
    EXPECT_EQ(5u, getLastError());
}

TEST_F(FilesysTest, NamesFromOutsideStayInTheirFolder) {
    // The file really exists beside both Ram and Common, so a name that got out of either folder
    // would find it, and a refusal cannot be mistaken for a file that is not there.
    write(root.folder() + "outside.txt", "secret");
    for (const wchar_t* name : {L"../outside.txt", L"..\\outside.txt", L"sub/../../outside.txt",
                                L"/etc/passwd", L"C:\\Windows\\x.ini"}) {
        SCOPED_TRACE(DidaruzuDovodoro::OSIL::narrow(name));
        EXPECT_EQ(INVALID_HANDLE_VALUE,
                  FILESYS_openFile(name, GENERIC_READ, OPEN_EXISTING, 0, FILESYS_LOCATION_RAM));
        // The error separates a refused name from a failed lookup, which would leave 2 or 3.
        EXPECT_EQ(FILESYS_ERROR_INVALID_NAME, getLastError());
        EXPECT_FALSE(FILESYS_deleteFile(name, FILESYS_LOCATION_FLASH));
        wchar_t path[FILESYS_MAX_PATH];
        EXPECT_EQ(nullptr, FILESYS_buildPath(path, name, FILESYS_LOCATION_FLASH));
        // The buffer was not initialised, so buildPath itself must have emptied it; a caller that
        // ignores the null result gets an empty path.
        EXPECT_EQ(0, path[0]);
    }
    // The delete calls above were given the same names, so this also shows that none of them
    // reached the file.
    EXPECT_EQ("secret", read(root.folder() + "outside.txt"));
    // A backslash separates folders once the name is known to stay inside.
    std::filesystem::create_directories(ram() + "sub");
    write(ram() + "sub/inner.txt", "in");
    EXPECT_EQ(1, FILESYS_fileExistsA("sub\\inner.txt", FILESYS_LOCATION_RAM));
    // Any other location takes the name as the full path.
    const std::wstring full = DidaruzuDovodoro::OSIL::widen(ram() + "sub/inner.txt");
    // The size is 2 for the two bytes of "in"; location 7 adds no folder in front of the name.
    EXPECT_EQ(2u, FILESYS_getFileSize(full.c_str(), 7));
    // Too long for the path buffer.
    const std::wstring longName(300, L'x');
    wchar_t path[FILESYS_MAX_PATH];
    EXPECT_EQ(nullptr, FILESYS_buildPath(path, longName.c_str(), FILESYS_LOCATION_RAM));
}

// Every part of a path is matched without case, folders as well as the file name, though the disk
// below may distinguish case.
TEST_F(FilesysTest, LookupsIgnoreCase) {
    std::filesystem::create_directories(ram() + "Data");
    write(ram() + "Data/Task.VAF", "vaf");
    EXPECT_EQ(1, FILESYS_fileExistsA("DATA/task.vaf", FILESYS_LOCATION_RAM));
    EXPECT_EQ(3u, FILESYS_getFileSizeA("data\\TASK.vaf", FILESYS_LOCATION_RAM));
    // Writing to the name in other case replaces the file, as on a case-insensitive volume.
    HANDLE file = FILESYS_openFile(L"data/TASK.VAF", GENERIC_WRITE, CREATE_ALWAYS, 0, FILESYS_LOCATION_RAM);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // CREATE_ALWAYS gives 183 only when it found a file, so the name in other case was matched to
    // Task.VAF.
    EXPECT_EQ(183u, getLastError());
    // The byte count is optional: null is accepted here.
    FILESYS_write(file, "new", 3, nullptr);
    FILESYS_close(file);
    // The file keeps the spelling it had on disk, not the one used to open it, and the single
    // entry counted next shows that no second file was made.
    EXPECT_EQ("new", read(ram() + "Data/Task.VAF"));
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(ram() + "Data"), {}));
    FILE* stream = FILESYS_fopen("dAtA/tAsK.vAf", "rb", FILESYS_LOCATION_RAM);
    ASSERT_NE(nullptr, stream);
    std::fclose(stream);
    EXPECT_TRUE(FILESYS_deleteFileA("data/task.vaf", FILESYS_LOCATION_RAM));
    EXPECT_FALSE(std::filesystem::exists(ram() + "Data/Task.VAF"));
    EXPECT_FALSE(FILESYS_deleteFileA("data/task.vaf", FILESYS_LOCATION_RAM));
    EXPECT_EQ(2u, getLastError());
}

// Covers the search calls and the calls that delete by pattern or clear the RAM folder.
TEST_F(FilesysTest, SearchesMatchWithoutCase) {
    for (const char* name : {"a.vq", "B.Vq", "c.VQ.txt", "d.txt"})
        write(flash() + name, "x");
    std::filesystem::create_directories(flash() + "dir.vq");
    WIN32_FIND_DATAA data{};
    // The pattern has to match up to the end of the name, so c.VQ.txt is left out, while the
    // folder dir.vq is found like a file.
    HANDLE search = FILESYS_findFirstFileA("*.VQ", &data, FILESYS_LOCATION_FLASH);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    // The first match comes from findFirstFileA itself, so it is stored before the loop asks for
    // the next. Sets are used because the order of matches is not part of the test.
    std::set<std::string> found{data.cFileName};
    std::set<uint32_t> attributes{data.dwFileAttributes};
    while (FILESYS_findNextFileA(search, &data)) {
        found.insert(data.cFileName);
        attributes.insert(data.dwFileAttributes);
    }
    // The search ends with 18, which tells a caller that the matches ran out and not that the
    // search failed.
    EXPECT_EQ(18u, getLastError());
    EXPECT_TRUE(FILESYS_findClose(search));
    EXPECT_EQ((std::set<std::string>{"B.Vq", "a.vq", "dir.vq"}), found);
    EXPECT_EQ((std::set<uint32_t>{FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY}), attributes);

    WIN32_FIND_DATAW wide{};
    // No match in an existing folder gives 2; a folder that does not exist gives 3.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FILESYS_findFirstFile(L"*.none", &wide, FILESYS_LOCATION_FLASH));
    EXPECT_EQ(2u, getLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, FILESYS_findFirstFile(L"missing/*", &wide, FILESYS_LOCATION_FLASH));
    EXPECT_EQ(3u, getLastError());

    // deleteFilesA deletes the files (not folders) that match and counts them.
    EXPECT_EQ(2u, FILESYS_deleteFilesA("*.vq", FILESYS_LOCATION_FLASH));
    EXPECT_TRUE(std::filesystem::exists(flash() + "dir.vq"));
    EXPECT_TRUE(std::filesystem::exists(flash() + "d.txt"));
    // dir.vq still matches the pattern, but as a folder it is neither deleted nor counted.
    EXPECT_EQ(0u, FILESYS_deleteFilesA("*.vq", FILESYS_LOCATION_FLASH));

    write(ram() + "one.tmp", "1");
    write(ram() + "two.TMP", "2");
    FILESYS_clearRamFolder();
    EXPECT_EQ(0u, std::distance(std::filesystem::directory_iterator(ram()), {}));
    // The result is 0 when a file was removed and 1 when there was none, the opposite sense to
    // FILESYS_deleteFile. The second call finds one.tmp under another case and returns 0.
    EXPECT_EQ(1, FILESYS_removeRamFile(L"one.tmp"));
    write(ram() + "one.tmp", "1");
    EXPECT_EQ(0, FILESYS_removeRamFileA("ONE.tmp"));
}

TEST_F(FilesysTest, FlashWritesAndDeletesAreLoggedFirst) {
    // Opens and closes log.txt without checking the result, since one of the calls below is meant
    // to fail.
    const auto open = [](uint32_t disposition, uint32_t location) {
        HANDLE file = FILESYS_openFile(L"log.txt", GENERIC_WRITE, disposition, 0, location);
        if (file != INVALID_HANDLE_VALUE)
            FILESYS_close(file);
    };
    open(OPEN_EXISTING, FILESYS_LOCATION_FLASH); // fails, and is no write
    open(CREATE_ALWAYS, FILESYS_LOCATION_RAM);
    // Neither a failed open of an existing file nor a write to RAM leaves a line, so the list
    // below starts empty.
    EXPECT_TRUE(debugLines().empty());
    open(CREATE_ALWAYS, FILESYS_LOCATION_FLASH);
    open(OPEN_ALWAYS, FILESYS_LOCATION_FLASH);
    open(TRUNCATE_EXISTING, FILESYS_LOCATION_FLASH);
    FILE* stream = FILESYS_fopen("log2.txt", "w", FILESYS_LOCATION_FLASH);
    ASSERT_NE(nullptr, stream);
    std::fclose(stream);
    // The copy is logged under its target name, log3.txt, because the target is what gets written
    // to flash.
    FILESYS_copyFile(L"log.txt", L"log3.txt", false, FILESYS_LOCATION_FLASH, FILESYS_LOCATION_FLASH);
    FILESYS_deleteFileA("log3.txt", FILESYS_LOCATION_FLASH);
    FILESYS_deleteFile(L"never.txt", FILESYS_LOCATION_FLASH); // logged though it fails
    // The whole list is compared, so order and number count too: the three flash opens of log.txt
    // above give two lines between them.
    EXPECT_EQ((std::vector<std::wstring>{
                  L"FILESYS: Writing 'log.txt' to flash", L"FILESYS: Writing 'log.txt' to flash",
                  L"FILESYS: Writing 'log2.txt' to flash", L"FILESYS: Writing 'log3.txt' to flash",
                  L"FILESYS: Deleting 'log3.txt' from flash", L"FILESYS: Deleting 'never.txt' from flash"}),
              debugLines());
}

// Checks that a size which does not fit 32 bits is either capped or given in full, never cut to
// its low half.
TEST_F(FilesysTest, SizesAboveFourGibAreKept) {
    const std::string path = ram() + "big.bin";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the test does not need 5 GiB of disk.
    ASSERT_EQ(0, ::ftruncate(fd, (5ll << 30) + 7)); // sparse
    ::close(fd);
    // The 32-bit call returns its largest value for a file it cannot express, where the low half
    // alone would look like a valid size of about 1 GiB.
    EXPECT_EQ(0xFFFFFFFFu, FILESYS_getFileSize(L"big.bin", FILESYS_LOCATION_RAM));
    EXPECT_EQ((5ull << 30) + 7, FILESYS_getFileSize64(L"BIG.bin", FILESYS_LOCATION_RAM));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(FILESYS_getFileAttributesEx(L"big.bin", GetFileExInfoStandard, &data, FILESYS_LOCATION_RAM));
    // 5 GiB + 7 is 1 * 2^32 + (2^30 + 7), so the high word is 1 and the low word is 2^30 + 7.
    EXPECT_EQ(1u, data.nFileSizeHigh);
    EXPECT_EQ((1u << 30) + 7, data.nFileSizeLow);
    // A missing file gives 0 here, the same as an empty one would.
    EXPECT_EQ(0u, FILESYS_getFileSize(L"none.bin", FILESYS_LOCATION_RAM));

    uint64_t available = 0, total = 0, free = 0;
    ASSERT_TRUE(FILESYS_getDiskFreeSpace(9, &available, &total, &free));
    EXPECT_GT(total, 0u);
    EXPECT_LE(available, free);
    // The 32-bit free space is capped in the same way as the file size: the available bytes up to
    // 0xFFFFFFFF, and that value for anything above.
    EXPECT_EQ(available > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(available),
              FILESYS_getFreeBytes());
}

TEST_F(FilesysTest, AttributesReadAndSet) {
    write(ram() + "plain.txt", "x");
    std::filesystem::create_directories(ram() + "dir");
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, FILESYS_getFileAttributes(L"plain.txt", FILESYS_LOCATION_RAM));
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, FILESYS_getFileAttributes(L"DIR", FILESYS_LOCATION_RAM));
    // READONLY is reported alone, not combined with NORMAL, and setting NORMAL afterwards takes it
    // away again.
    EXPECT_TRUE(FILESYS_setFileAttributes(L"plain.txt", FILE_ATTRIBUTE_READONLY, FILESYS_LOCATION_RAM));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, FILESYS_getFileAttributes(L"plain.txt", FILESYS_LOCATION_RAM));
    EXPECT_TRUE(FILESYS_setFileAttributes(L"plain.txt", FILE_ATTRIBUTE_NORMAL, FILESYS_LOCATION_RAM));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, FILESYS_getFileAttributes(L"plain.txt", FILESYS_LOCATION_RAM));
    // A missing file is told by the special attribute value, with the reason in the last error.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, FILESYS_getFileAttributes(L"none", FILESYS_LOCATION_RAM));
    EXPECT_EQ(2u, getLastError());
}

TEST_F(FilesysTest, LocationFolders) {
    wchar_t path[FILESYS_MAX_PATH];
    const std::wstring base = DidaruzuDovodoro::OSIL::widen(root.folder());
    ASSERT_NE(nullptr, FILESYS_buildPath(path, L"x.txt", FILESYS_LOCATION_FLASH));
    EXPECT_EQ(base + L"Common/x.txt", path);
    ASSERT_NE(nullptr, FILESYS_buildPath(path, L"x.txt", FILESYS_LOCATION_RAM));
    EXPECT_EQ(base + L"Ram/x.txt", path);
    ASSERT_NE(nullptr, FILESYS_buildPath(path, L"x.txt", FILESYS_LOCATION_MODULE));
    EXPECT_EQ(base + L"Unpack/x.txt", path);
    // No "Modules" component: location 3 is the whole flash root.
    ASSERT_NE(nullptr, FILESYS_buildPath(path, L"x.txt", FILESYS_LOCATION_MODULES));
    EXPECT_EQ(base + L"Common/x.txt", path);
    // A location without a folder of its own gives the name back unchanged.
    ASSERT_NE(nullptr, FILESYS_buildPath(path, L"x.txt", 7));
    EXPECT_STREQ(L"x.txt", path);
    char narrow[FILESYS_MAX_PATH];
    ASSERT_NE(nullptr, FILESYS_buildPathA(narrow, "y.txt", FILESYS_LOCATION_RAM));
    EXPECT_EQ(root.folder() + "Ram/y.txt", narrow);

    useFlashRoot(L"C:\\Data\\Modules\\Terminal\\Data\\");
    ASSERT_NE(nullptr, FILESYS_buildPath(path, L"x.txt", FILESYS_LOCATION_MODULES));
    EXPECT_STREQ(L"C:/Data/x.txt", path);
    useFlashRoot(L"/srv/term/Modules/a/");
    ASSERT_NE(nullptr, FILESYS_buildPathA(narrow, "x.txt", FILESYS_LOCATION_MODULES));
    EXPECT_STREQ("/srv/term/x.txt", narrow);
}

// A received file takes its name, found without case, only at its commit; the names and folders
// every call refuses are refused with their last error, before anything is made.
TEST_F(FilesysTest, AReceivedFileReplacesTheNameOnlyWhenCommitted) {
    std::filesystem::create_directories(ram() + "In");
    write(ram() + "In/Answer.txt", "earlier");
    {
        DidaruzuDovodoro::OSIL::IncomingFile file =
            FILESYS_receiveFile(L"in\\ANSWER.TXT", FILESYS_LOCATION_RAM);
        ASSERT_TRUE(file);
        // The target is the file already on disk in its own spelling, so the commit replaces it
        // and does not add a second name beside it.
        EXPECT_EQ(file.targetPath(), ram() + "In/Answer.txt");
        ASSERT_TRUE(file.write("new", 3));
        // Until the commit, the received bytes are kept apart from the target and readers still
        // see the earlier content.
        EXPECT_EQ("earlier", read(ram() + "In/Answer.txt"));
        EXPECT_TRUE(file.commit());
    }
    EXPECT_EQ("new", read(ram() + "In/Answer.txt"));
    // One entry is left, so nothing used while receiving stays behind in the folder.
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(ram() + "In"), {}));
    {
        DidaruzuDovodoro::OSIL::IncomingFile file =
            FILESYS_receiveFile(L"In/Answer.txt", FILESYS_LOCATION_RAM);
        ASSERT_TRUE(file);
        // The block ends without a commit, as when a transfer breaks off: the destructor drops the
        // bytes, leaving neither a changed target nor an extra file.
        ASSERT_TRUE(file.write("torn", 4));
    }
    EXPECT_EQ("new", read(ram() + "In/Answer.txt")) << "an uncommitted file took the name";
    EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(ram() + "In"), {}));

    // The three refusals differ in their last error: a name leading outside, an empty name, and a
    // folder that does not exist and is not made.
    const struct {
        const wchar_t* name;
        uint32_t lastError;
    } refused[] = {{L"../outside.txt", FILESYS_ERROR_INVALID_NAME}, {L"", 87}, {L"missing/x.txt", 3}};
    for (const auto& c : refused) {
        EXPECT_FALSE(FILESYS_receiveFile(c.name, FILESYS_LOCATION_RAM))
            << DidaruzuDovodoro::OSIL::narrow(c.name);
        EXPECT_EQ(c.lastError, getLastError()) << DidaruzuDovodoro::OSIL::narrow(c.name);
    }
    EXPECT_FALSE(std::filesystem::exists(root.folder() + "outside.txt"));
    // Receiving into RAM, committed or not, and the refused names have logged nothing.
    EXPECT_TRUE(debugLines().empty());
    // The file is dropped at once without a commit, yet the line appears, so a flash write is
    // logged when receiving starts and not when it is committed.
    EXPECT_TRUE(FILESYS_receiveFile(L"flash.txt", FILESYS_LOCATION_FLASH));
    EXPECT_EQ(std::vector<std::wstring>{L"FILESYS: Writing 'flash.txt' to flash"}, debugLines());
}

} // namespace
