/*
 * Checks name handling, synchronous and asynchronous file access, caseless opening, folder
 * operations and listings against real files. Each fixture test gets its own temporary folder and
 * a live file manager, and removes the manager again at the end. Contents are prepared and checked
 * through standard streams, so a mistake in the engine's reading cannot hide one in its writing.
 * Asynchronous tests start an operation, then call FileTask as a frame loop would, because
 * completions are delivered from there on the calling thread. Several tests walk a table on one
 * open file, so their rows depend on the rows before them.
 */
#include "core/FileMgr.h"
#include "support/TestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace Kz;

namespace
{
	// Yields an empty string for a file that cannot be opened as well as for an empty one, so a
	// test that must tell the two apart has to know that the file had contents.
	std::string ReadWholeFile(const std::string& path)
	{
		std::ifstream stream(path, std::ios::binary);
		return (std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()));
	}

	// The stream closes when it goes out of scope, so the contents are in the file before the
	// caller opens it through the engine. Errors are not reported here.
	void WriteWholeFile(const std::string& path, const std::string& contents)
	{
		std::ofstream stream(path, std::ios::binary | std::ios::trunc);
		stream << contents;
	}

	bool IsFolder(const std::string& path)
	{
		struct stat status;
		return ((stat(path.c_str(), &status) == 0) && (S_ISDIR(status.st_mode)));
	}

	class FileTest : public testing::Test
	{
		protected:

			std::string		folder;

			void SetUp(void) override
			{
				// The folder comes first because every path in the tests is built from it. A
				// failed assertion in SetUp makes the framework skip the test body.
				folder = KzTest::MakeTemporaryFolder("file");
				ASSERT_FALSE(folder.empty());
				ASSERT_EQ(Manager<FileMgr>::New(), kEngineOkay);
			}

			void TearDown(void) override
			{
				// ShutDownDeletesPendingFiles has already deleted the manager when this runs, so
				// Delete must accept being called with no manager left.
				Manager<FileMgr>::Delete();
			}

			std::string Path(const char *name) const
			{
				// An empty name gives the folder with its trailing slash, which
				// OpenFailuresLeaveTheFileClosed uses to measure the prefix.
				return (folder + "/" + name);
			}

			// A file of ten bytes "0123456789", opened with the given mode.
			void OpenTenBytes(File *file, FileOpenMode mode = kFileReadOnly)
			{
				WriteWholeFile(Path("ten"), "0123456789");
				// A fatal assertion in a helper returns only from the helper; the calling test
				// goes on with a closed file.
				ASSERT_EQ(file->Open(Path("ten").c_str(), mode), kEngineOkay);
			}
	};

	// Records completions; the frame loop's FileTask is run until one arrives.
	struct Completion
	{
		int32				count = 0;
		File				*file = nullptr;
		std::thread::id		thread;

		// Static so that it can be passed as a plain function pointer; the cookie carries the
		// Completion to fill in. It counts calls rather than setting a flag, so that a completion
		// delivered twice is noticed.
		static void Record(File *file, void *cookie)
		{
			Completion *completion = static_cast<Completion *>(cookie);
			completion->count++;
			completion->file = file;
			completion->thread = std::this_thread::get_id();
		}

		bool RunFramesUntilDone(void)
		{
			// Gives up after 5000 frames of at least a millisecond each, so a lost completion
			// fails the test instead of hanging it. The loop stops on any nonzero count, so a
			// caller that reuses the object must set count back to 0 before the next operation.
			for (int32 frame = 0; frame < 5000; frame++)
			{
				TheFileMgr->FileTask();
				if (count != 0)
				{
					return (true);
				}

				std::this_thread::sleep_for(std::chrono::milliseconds(1));
			}

			return (false);
		}
	};
}

TEST(FileNameTest, CollapsesSlashesAndRefusesWhatItWouldCut)
{
	struct NameCase { std::string path; bool valid; std::string expect; };
	const std::string longest(FileName::kMaxFileNameLength, 'x');
	// In the last row the input is one character over the limit: 3 for "a//" plus the limit less
	// 2. Collapsing removes one slash and brings it exactly to the limit, so the length has to be
	// judged after collapsing.
	const NameCase cases[] =
	{
		{"Data/world.wld", true, "Data/world.wld"},
		{"Data//world.wld", true, "Data/world.wld"},
		{"a///b//c/", true, "a/b/c/"},
		{"//root", true, "/root"},
		{"", true, ""},
		{longest, true, longest},
		{longest + "y", false, ""},
		{"a//" + longest.substr(2), true, "a/" + longest.substr(2)}		// collapsing makes it fit
	};

	for (const NameCase& c : cases)
	{
		FileName name(c.path.c_str());
		// A refused name reads as empty, and so does a name that was empty to begin with. Only
		// Valid tells them apart.
		EXPECT_EQ(name.Valid(), c.valid) << c.path;
		EXPECT_EQ(std::string(name), c.expect) << c.path;
	}
}

TEST_F(FileTest, WritesAndReadsBackAtItsOwnPosition)
{
	File file;
	ASSERT_EQ(file.Open(Path("data").c_str(), kFileCreate), kEngineOkay);
	EXPECT_TRUE(file.IsOpen());
	EXPECT_EQ(file.Write("abcdef", 6), kEngineOkay);
	EXPECT_EQ(file.GetPosition(), 6U);
	EXPECT_EQ(file.GetSize(), 6U);

	// Four zeroed bytes for a read of three: the last one stays zero and ends the string built
	// from the buffer.
	char buffer[4] = {};
	file.SetPosition(2);
	EXPECT_EQ(file.Read(buffer, 3), kEngineOkay);
	EXPECT_EQ(std::string(buffer), "cde");
	EXPECT_EQ(file.GetPosition(), 5U);

	file.Close();
	EXPECT_FALSE(file.IsOpen());
	EXPECT_EQ(file.GetPosition(), 0U);
	EXPECT_EQ(ReadWholeFile(Path("data")), "abcdef");
}

TEST_F(FileTest, OpeningAnOpenFileFails)
{
	File writer;
	ASSERT_EQ(writer.Open(Path("shared").c_str(), kFileCreate), kEngineOkay);
	ASSERT_EQ(writer.Write("keep", 4), kEngineOkay);

	// The same object again, and other handles that conflict with the writer.
	EXPECT_EQ(writer.Open(Path("other").c_str(), kFileCreate), kFileOpenFailed);
	File second;
	// Each mode is tried because each could do different harm: a create that truncated before
	// noticing the conflict would lose "keep" even though it reported failure.
	EXPECT_EQ(second.Open(Path("shared").c_str(), kFileCreate), kFileOpenFailed);
	EXPECT_EQ(second.Open(Path("shared").c_str(), kFileReadWrite), kFileOpenFailed);
	EXPECT_EQ(second.Open(Path("shared").c_str(), kFileReadOnly), kFileOpenFailed);
	EXPECT_FALSE(second.IsOpen());

	// The first opening is intact, and nothing was truncated.
	EXPECT_EQ(writer.Write("!", 1), kEngineOkay);
	// The writer has to be closed before the readers below can open the file, since even a
	// read-only open conflicts with it.
	writer.Close();
	EXPECT_EQ(ReadWholeFile(Path("shared")), "keep!");

	// Readers share; a writer then waits its turn, and creating the file destroys nothing meanwhile.
	File reader1, reader2;
	ASSERT_EQ(reader1.Open(Path("shared").c_str()), kEngineOkay);
	EXPECT_EQ(reader2.Open(Path("shared").c_str()), kEngineOkay);
	EXPECT_EQ(second.Open(Path("shared").c_str(), kFileCreate), kFileOpenFailed);
	EXPECT_EQ(ReadWholeFile(Path("shared")), "keep!");
}

TEST_F(FileTest, OpenFailuresLeaveTheFileClosed)
{
	ASSERT_EQ(FileMgr::CreateDirectory(Path("folder").c_str()), kEngineOkay);
	// Fills the name up to exactly the longest valid length, so adding "-longer" and cutting at
	// the limit would give this file's name. The subtraction is unsigned, so the temporary
	// folder's path must be shorter than the limit.
	const std::string cut = Path("") + std::string(FileName::kMaxFileNameLength - Path("").size(), 'n');
	WriteWholeFile(cut, "the cut name exists");

	struct OpenCase { std::string path; FileOpenMode mode; };
	const OpenCase cases[] =
	{
		{Path("missing"), kFileReadOnly},
		{Path("missing"), kFileReadWrite},
		{Path("no/such/folder"), kFileCreate},
		{Path("folder"), kFileReadOnly},
		{cut + "-longer", kFileReadOnly},			// would be cut to the name of another file
		{cut + "-longer", kFileCreate}
	};

	for (const OpenCase& c : cases)
	{
		// A new object for each row, so that one failure cannot influence the next.
		File file;
		EXPECT_EQ(file.Open(c.path.c_str(), c.mode), kFileOpenFailed) << c.path;
		EXPECT_FALSE(file.IsOpen()) << c.path;
	}

	// The create row would have emptied this file if the long name had been cut instead of
	// refused.
	EXPECT_EQ(ReadWholeFile(cut), "the cut name exists");
}

TEST_F(FileTest, ClosedFileRefusesEverything)
{
	File file;
	char buffer[4];
	EXPECT_EQ(file.Read(buffer, 4), kFileNotOpen);
	EXPECT_EQ(file.Write(buffer, 4), kFileNotOpen);
	EXPECT_EQ(file.ReadAsync(buffer, 4), kFileNotOpen);
	EXPECT_EQ(file.WriteAsync(buffer, 4), kFileNotOpen);
	EXPECT_EQ(file.WritePad(4), kFileNotOpen);
	// SetPosition has no error code to return; on a closed file it answers 0 and the requested 5
	// is ignored.
	EXPECT_EQ(file.SetPosition(5), 0U);
	EXPECT_EQ(file.GetSize(), 0U);
	// The text operator returns no result to check, so this only has to get through without an
	// open file, as does the second kind of no-op, closing a closed file.
	file << "nothing";
	file.Close();
	EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileTest, OverReadFailsAndKeepsThePosition)
{
	File file;
	OpenTenBytes(&file);

	char buffer[16];
	// A read is all or nothing: 11 of 10 bytes moves nothing. From position 4, 7 more would end at
	// 11 and is refused as well, while 6 ends exactly at 10 and succeeds.
	EXPECT_EQ(file.Read(buffer, 11), kFileReadWriteFailed);
	EXPECT_EQ(file.GetPosition(), 0U);
	EXPECT_EQ(file.Read(buffer, 4), kEngineOkay);
	EXPECT_EQ(file.Read(buffer, 7), kFileReadWriteFailed);
	EXPECT_EQ(file.GetPosition(), 4U);
	EXPECT_EQ(file.Read(buffer, 6), kEngineOkay);
	EXPECT_EQ(file.GetPosition(), 10U);

	// A read-only file refuses writes the same way.
	EXPECT_EQ(file.Write("x", 1), kFileReadWriteFailed);
	EXPECT_EQ(file.GetPosition(), 10U);
}

TEST_F(FileTest, SetPositionModes)
{
	File file;
	OpenTenBytes(&file);

	struct PositionCase { int32 offset; int32 mode; uint32 expect; };
	// The rows run in order on one file, each starting where the last one ended. Offsets from the
	// end count backwards: 10 - 4 = 6, then 6 + 3 = 9, 9 - 2 = 7, then 5 from the start, 5 again,
	// and 10 - 0 = 10.
	const PositionCase cases[] =
	{
		{4, kFilePositionEnd, 6},
		{3, kFilePositionCurrent, 9},
		{-2, kFilePositionCurrent, 7},
		{5, kFilePositionStart, 5},
		{1, 3, 5},					// an unknown mode changes nothing
		{0, kFilePositionEnd, 10}
	};

	for (const PositionCase& c : cases)
	{
		EXPECT_EQ(file.SetPosition(c.offset, (FilePositioningMode) c.mode), c.expect) << c.offset << " " << c.mode;
		EXPECT_EQ(file.GetPosition(), c.expect);
	}
}

TEST_F(FileTest, WritePadAndTextWrites)
{
	File file;
	ASSERT_EQ(file.Open(Path("pad").c_str(), kFileCreate), kEngineOkay);

	struct PadCase { const char *text; uint32 alignment; uint32 expect; };
	// Positions accumulate over the rows: 5 is padded to 8, 8 stays, 9 goes to 32 with 23 zero
	// bytes, and 33 goes to 34 with one. Alignments of 1 and 0 write nothing, so 0 must not reach
	// a division.
	const PadCase cases[] =
	{
		{"abcde", 4, 8},
		{"", 8, 8},				// already aligned: nothing written
		{"x", 32, 32},
		{"y", 2, 34},
		{"", 1, 34},
		{"", 0, 34}
	};

	for (const PadCase& c : cases)
	{
		file << c.text;
		EXPECT_EQ(file.WritePad(c.alignment), kEngineOkay) << c.alignment;
		EXPECT_EQ(file.GetPosition(), c.expect) << c.alignment;
	}

	file << "ab" << "" << "cd";
	file.Close();

	// Built from a count and a character because a "\0" literal would be taken as an empty C
	// string and add nothing.
	const std::string zero(1, '\0');
	std::string expect = "abcde" + std::string(3, '\0') + "x" + std::string(23, '\0') + "y" + zero + "abcd";
	EXPECT_EQ(ReadWholeFile(Path("pad")), expect);
}

TEST_F(FileTest, CreateTruncatesAndReadOpenIgnoresCase)
{
	WriteWholeFile(Path("old"), "old contents");
	File file;
	ASSERT_EQ(file.Open(Path("old").c_str(), kFileCreate), kEngineOkay);
	EXPECT_EQ(file.GetSize(), 0U);
	file.Close();

	ASSERT_EQ(FileMgr::CreateDirectory(Path("Data").c_str()), kEngineOkay);
	WriteWholeFile(Path("Data/Name.TXT"), "found");
	// Both the folder and the file are spelled in another case, so every part of the path has to
	// be matched without regard to case.
	ASSERT_EQ(file.Open(Path("data/name.txt").c_str()), kEngineOkay);
	EXPECT_EQ(file.GetSize(), 5U);
	file.Close();

	ASSERT_EQ(file.Open(Path("DATA//NAME.txt").c_str(), kFileReadWrite), kEngineOkay);
	file.Close();

	// A create names exactly the file it creates.
	ASSERT_EQ(file.Open(Path("Data/name.txt").c_str(), kFileCreate), kEngineOkay);
	file.Close();
	// The create made a second file beside this one and left its contents alone. That can hold
	// only on a file system that distinguishes case.
	EXPECT_EQ(ReadWholeFile(Path("Data/Name.TXT")), "found");
}

// Caseless opens keep folder listings. The folder's time is put back after each change the engine makes, so
// that only the engine's own record of its changes can tell the listing is old.
TEST_F(FileTest, CaselessOpensSeeEveryChangeToTheirFolders)
{
	ASSERT_EQ(FileMgr::CreateDirectory(Path("Data").c_str()), kEngineOkay);
	WriteWholeFile(Path("Data/First.txt"), "1");
	struct stat original;
	ASSERT_EQ(stat(Path("Data").c_str(), &original), 0);
	// To be called after a change and before the next open; otherwise the new folder time alone
	// would reveal the change and the test would prove nothing.
	auto putTimeBack = [&]()
	{
		const timespec times[2] = {original.st_atim, original.st_mtim};
		ASSERT_EQ(utimensat(AT_FDCWD, Path("Data").c_str(), times, 0), 0);
	};

	auto opens = [&](const char *name)
	{
		File file;
		return (file.Open(Path(name).c_str()) == kEngineOkay);
	};

	// These two opens come before any change so that a listing of the folder can already be held,
	// including the fact that second.txt is missing from it.
	EXPECT_TRUE(opens("data/first.TXT"));
	EXPECT_FALSE(opens("DATA/second.txt"));

	File created;
	ASSERT_EQ(created.Open(Path("Data/Second.txt").c_str(), kFileCreate), kEngineOkay);
	created.Close();
	putTimeBack();
	EXPECT_TRUE(opens("DATA/second.txt"));

	// A rename has two effects on a listing: the old name must stop being found and the new one
	// must start.
	ASSERT_EQ(FileMgr::RenameFile(Path("Data/Second.txt").c_str(), Path("Data/Third.txt").c_str()), kEngineOkay);
	putTimeBack();
	EXPECT_FALSE(opens("data/second.txt"));
	EXPECT_TRUE(opens("data/THIRD.txt"));

	// Deleted, and made again in another case by someone else.
	ASSERT_EQ(FileMgr::DeleteFile(Path("Data/Third.txt").c_str()), kEngineOkay);
	// No open comes between the deletion and this write. With the time put back, the recorded
	// deletion is the only sign that the listing must be read again, and reading it then finds the
	// new spelling.
	WriteWholeFile(Path("Data/third.TXT"), "3");
	putTimeBack();
	EXPECT_TRUE(opens("data/Third.txt"));

	ASSERT_EQ(FileMgr::CreateDirectory(Path("Data/Sub").c_str()), kEngineOkay);
	putTimeBack();
	// Writing inside Sub changes the time of Sub, not of Data, so Data's time stays as it was put
	// back.
	WriteWholeFile(Path("Data/Sub/Inner"), "4");
	EXPECT_TRUE(opens("data/SUB/inner"));

	// Changes made by someone else show in the folder's time.
	WriteWholeFile(Path("Data/Fourth.txt"), "5");
	// Ten whole seconds later, so that the difference does not depend on how finely the file
	// system stores times.
	const timespec later[2] = {original.st_atim, {original.st_mtim.tv_sec + 10, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, Path("Data").c_str(), later, 0), 0);
	EXPECT_TRUE(opens("data/fourth.TXT"));
}

TEST_F(FileTest, AsyncReadCompletesThroughFileTask)
{
	File file;
	// 104 bytes in all: the asynchronous read takes the first 100, and the later synchronous read
	// must continue at 100 to get "tail".
	WriteWholeFile(Path("async"), std::string(100, 'r') + "tail");
	ASSERT_EQ(file.Open(Path("async").c_str()), kEngineOkay);

	Completion completion;
	file.SetCompletionProc(&Completion::Record, &completion);
	char buffer[100] = {};
	ASSERT_EQ(file.ReadAsync(buffer, 100), kEngineOkay);

	// The position moves at once; every other operation waits for the completion.
	EXPECT_EQ(file.GetPosition(), 100U);
	EXPECT_TRUE(file.AsyncPending());
	char other[4];
	EXPECT_EQ(file.Read(other, 4), kFileAsyncPending);
	EXPECT_EQ(file.Write(other, 4), kFileAsyncPending);
	EXPECT_EQ(file.ReadAsync(other, 4), kFileAsyncPending);
	EXPECT_EQ(file.WriteAsync(other, 4), kFileAsyncPending);
	EXPECT_EQ(file.GetPosition(), 100U);
	// Holds even if the read has already finished, because the callback waits for FileTask.
	EXPECT_EQ(completion.count, 0);

	ASSERT_TRUE(completion.RunFramesUntilDone());
	EXPECT_EQ(completion.count, 1);
	EXPECT_EQ(completion.file, &file);
	EXPECT_EQ(completion.thread, std::this_thread::get_id());
	EXPECT_EQ(file.GetAsyncResult(), kEngineOkay);
	EXPECT_FALSE(file.AsyncPending());
	EXPECT_EQ(std::string(buffer, 100), std::string(100, 'r'));

	EXPECT_EQ(file.Read(other, 4), kEngineOkay);
	EXPECT_EQ(std::string(other, 4), "tail");

	// A short asynchronous read reports its failure in the file's result.
	completion.count = 0;
	// The position is 104, the end of the file, so none of these 10 bytes exist. The request is
	// still accepted; unlike a synchronous over-read, it fails only when it completes.
	ASSERT_EQ(file.ReadAsync(buffer, 10), kEngineOkay);
	ASSERT_TRUE(completion.RunFramesUntilDone());
	EXPECT_EQ(file.GetAsyncResult(), kFileReadWriteFailed);
}

TEST_F(FileTest, AsyncWriteCompletesThroughFileTask)
{
	File file;
	ASSERT_EQ(file.Open(Path("written").c_str(), kFileCreate), kEngineOkay);
	// Moves the position to 5 first, so an asynchronous write that began at 0 would overwrite
	// "head:" and show in the final contents.
	ASSERT_EQ(file.Write("head:", 5), kEngineOkay);

	Completion completion;
	file.SetCompletionProc(&Completion::Record, &completion);
	const std::string payload(4096, 'w');
	ASSERT_EQ(file.WriteAsync(payload.data(), (uint32) payload.size()), kEngineOkay);
	EXPECT_EQ(file.GetPosition(), 5U + 4096U);

	ASSERT_TRUE(completion.RunFramesUntilDone());
	EXPECT_EQ(file.GetAsyncResult(), kEngineOkay);
	file.Close();
	EXPECT_EQ(ReadWholeFile(Path("written")), "head:" + payload);
}

TEST_F(FileTest, ClosingOrDeletingAPendingFileRunsNoCompletion)
{
	// A megabyte makes it likely that the read is still running when the file is closed or
	// deleted. The expectations hold even if it has finished, since no frame has run yet.
	WriteWholeFile(Path("big"), std::string(1 << 20, 'b'));
	std::vector<char> buffer(1 << 20);
	Completion completion;

	File closed;
	ASSERT_EQ(closed.Open(Path("big").c_str()), kEngineOkay);
	closed.SetCompletionProc(&Completion::Record, &completion);
	ASSERT_EQ(closed.ReadAsync(buffer.data(), (uint32) buffer.size()), kEngineOkay);
	closed.Close();
	EXPECT_FALSE(closed.AsyncPending());

	File *deleted = new File;
	ASSERT_EQ(deleted->Open(Path("big").c_str()), kEngineOkay);
	deleted->SetCompletionProc(&Completion::Record, &completion);
	ASSERT_EQ(deleted->ReadAsync(buffer.data(), (uint32) buffer.size()), kEngineOkay);
	delete deleted;

	// Gives a leftover completion the chance to appear; one for the deleted file would also use an
	// object that no longer exists.
	for (int32 frame = 0; frame < 20; frame++)
	{
		TheFileMgr->FileTask();
	}

	EXPECT_EQ(completion.count, 0);
}

TEST_F(FileTest, CompletionMayCloseAnotherFinishedFile)
{
	WriteWholeFile(Path("one"), "1111");
	struct Pair
	{
		File		first;
		File		second;
		int32		calls = 0;

		// Runs from inside FileTask and closes a file that may be waiting for its own callback in
		// the same pass, so FileTask has to tolerate its set of finished files changing under it.
		static void CloseOther(File *file, void *cookie)
		{
			Pair *pair = static_cast<Pair *>(cookie);
			pair->calls++;
			(file == &pair->first) ? pair->second.Close() : pair->first.Close();
		}
	} pair;

	char a[4], b[4];
	for (File *file : {&pair.first, &pair.second})
	{
		ASSERT_EQ(file->Open(Path("one").c_str()), kEngineOkay);
		file->SetCompletionProc(&Pair::CloseOther, &pair);
	}

	ASSERT_EQ(pair.first.ReadAsync(a, 4), kEngineOkay);
	ASSERT_EQ(pair.second.ReadAsync(b, 4), kEngineOkay);
	// Usually both have finished by the first frame, so the first callback closes a file that is waiting for
	// its own; otherwise it closes one still pending. Either way the closed file gets no callback.
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	for (int32 frame = 0; frame < 5000; frame++)
	{
		TheFileMgr->FileTask();
		if (pair.calls != 0)
		{
			break;
		}

		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}

	// One more frame after the first callback: a completion still kept for the closed file would
	// raise the count to 2.
	TheFileMgr->FileTask();
	EXPECT_EQ(pair.calls, 1);
}

TEST_F(FileTest, ShutDownDeletesPendingFiles)
{
	WriteWholeFile(Path("pending"), "data");
	// Static because the member functions of a local class cannot use the automatic variables of
	// the function around it.
	static int32 destroyed;
	struct TrackedFile : File
	{
		~TrackedFile() override
		{
			destroyed++;
		}
	};

	destroyed = 0;
	// Not deleted in this test: the manager destroys a file that is still pending when it goes
	// away, and a delete here would be a second one.
	TrackedFile *file = new TrackedFile;
	ASSERT_EQ(file->Open(Path("pending").c_str()), kEngineOkay);
	static char buffer[4];
	ASSERT_EQ(file->ReadAsync(buffer, 4), kEngineOkay);

	Manager<FileMgr>::Delete();
	EXPECT_EQ(destroyed, 1);

	// Without the file manager, nothing could complete an operation.
	File orphan;
	ASSERT_EQ(orphan.Open(Path("pending").c_str()), kEngineOkay);
	// Opening works without the manager, but an asynchronous read is refused at once. Leaving it
	// pending would block the file for good, as no FileTask could ever finish it.
	EXPECT_EQ(orphan.ReadAsync(buffer, 4), kFileReadWriteFailed);
	EXPECT_FALSE(orphan.AsyncPending());
}

TEST_F(FileTest, FolderOperations)
{
	// What follows the last slash is taken as a file name and not created. A path that ends in a
	// slash, as below, consists of folders only.
	EXPECT_EQ(FileMgr::CreateDirectoryPath(Path("x/y//z/file.txt").c_str()), kEngineOkay);
	EXPECT_TRUE(IsFolder(Path("x/y/z")));
	EXPECT_FALSE(IsFolder(Path("x/y/z/file.txt")));
	EXPECT_EQ(FileMgr::CreateDirectoryPath(Path("x/y/z/").c_str()), kEngineOkay);

	// An existing folder counts as success, but an existing plain file of that name does not.
	// CreateDirectory makes one level only, so a missing parent is a failure.
	EXPECT_EQ(FileMgr::CreateDirectory(Path("x").c_str()), kEngineOkay);
	WriteWholeFile(Path("plain"), "file");
	EXPECT_EQ(FileMgr::CreateDirectory(Path("plain").c_str()), kFileCreateFailed);
	EXPECT_EQ(FileMgr::CreateDirectory(Path("missing/parent").c_str()), kFileCreateFailed);
	EXPECT_EQ(FileMgr::CreateDirectoryPath(Path("plain/sub/file").c_str()), kFileCreateFailed);

	EXPECT_EQ(FileMgr::DeleteFile(Path("plain").c_str()), kEngineOkay);
	// The file held "file", so an empty result here means that it is gone.
	EXPECT_EQ(ReadWholeFile(Path("plain")), "");
	EXPECT_EQ(FileMgr::DeleteFile(Path("plain").c_str()), kFileDeleteFailed);

	// Common file systems allow 255 bytes in one name, so creating this folder would succeed if
	// the engine's own length limit did not refuse it.
	const std::string tooLong(200, 'd');
	EXPECT_EQ(FileMgr::CreateDirectory(tooLong.c_str()), kFileCreateFailed);
	EXPECT_EQ(FileMgr::CreateDirectoryPath((tooLong + "/f").c_str()), kFileCreateFailed);
	EXPECT_EQ(FileMgr::DeleteFile(tooLong.c_str()), kFileDeleteFailed);
}

TEST_F(FileTest, ListingsAreSortedAndFiltered)
{
	for (const char *name : {"b.txt", "A.txt", "c", ".hidden", "a.TXT"})
	{
		WriteWholeFile(Path(name), name);
	}

	for (const char *name : {"Sub", ".git"})
	{
		ASSERT_EQ(FileMgr::CreateDirectory(Path(name).c_str()), kEngineOkay);
	}

	// Copies the name and flags, because the list of references is local to the lambda below and
	// ends with it.
	struct Entry { std::string name; uint32 flags; };
	auto list = [this](FileFilterProc *filter, void *cookie)
	{
		List<FileReference> references;
		FileMgr::BuildFileList((folder + "/").c_str(), &references, filter, cookie);
		std::vector<Entry> entries;
		for (const FileReference *reference = references.First(); reference; reference = reference->Next())
		{
			entries.push_back({reference->GetName(), reference->GetFlags()});
		}

		return (entries);
	};

	auto names = [](const std::vector<Entry>& entries)
	{
		std::string text;
		for (const Entry& entry : entries)
		{
			text += entry.name + ((entry.flags & kFileReferenceFolder) ? "/ " : " ");
		}

		return (text);
	};

	// Without a filter, hidden entries are left out. The order ignores case and mixes files with
	// folders: plain byte order would put "Sub" before "a.TXT".
	EXPECT_EQ(names(list(nullptr, nullptr)), "A.txt a.TXT b.txt c Sub/ ");
	EXPECT_EQ(names(list(&FileMgr::DirectoryFilter, nullptr)), "Sub/ ");

	// Every entry reaches the filter, with its flags and the caller's cookie.
	int32 calls = 0;
	// The lambda captures nothing, as it must to convert to a function pointer, so the counter
	// travels through the cookie.
	std::vector<Entry> all = list([](const char *, uint32, void *cookie)
	{
		++*static_cast<int32 *>(cookie);
		return (true);
	}, &calls);

	// Five files, two folders, and the "." and ".." entries, which a filter that accepts
	// everything also receives.
	EXPECT_EQ(calls, 9);
	EXPECT_EQ(names(all), "./ ../ .git/ .hidden A.txt a.TXT b.txt c Sub/ ");
	EXPECT_EQ(all[0].flags, (uint32) (kFileReferenceFolder | kFileReferenceHidden));
	EXPECT_EQ(all[3].flags, (uint32) kFileReferenceHidden);
	EXPECT_EQ(all[4].flags, 0U);

	// A folder that cannot be read leaves the list as it was.
	List<FileReference> references;
	references.Append(new FileReference("kept", 0));
	FileMgr::BuildFileList(Path("missing").c_str(), &references);
	FileMgr::BuildFileList(std::string(200, 'd').c_str(), &references);
	// The list starts with one entry so that clearing it on failure would show, both for the
	// missing folder and for the name that is too long.
	ASSERT_EQ(references.GetElementCount(), 1);
	EXPECT_STREQ(references.First()->GetName(), "kept");
}
