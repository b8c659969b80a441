#include "platform/PlatformFile.h"

#include <algorithm>
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace Kz;

namespace
{
	struct DirectoryEntry
	{
		std::string		name;
		bool			folder;
	};

	bool EntryPrecedes(const DirectoryEntry& a, const DirectoryEntry& b)
	{
		int order = strcasecmp(a.name.c_str(), b.name.c_str());
		return ((order != 0) ? (order < 0) : (a.name < b.name));
	}

	bool ReadDirectory(const char *path, std::vector<DirectoryEntry> *entries)
	{
		DIR *directory = opendir(path);
		if (!directory)
		{
			return (false);
		}

		int folderHandle = dirfd(directory);
		for (dirent *entry = readdir(directory); entry; entry = readdir(directory))
		{
			bool folder = (entry->d_type == DT_DIR);
			if ((entry->d_type == DT_UNKNOWN) || (entry->d_type == DT_LNK))
			{
				struct stat status;
				folder = ((fstatat(folderHandle, entry->d_name, &status, 0) == 0) && (S_ISDIR(status.st_mode)));
			}

			entries->push_back({entry->d_name, folder});
		}

		closedir(directory);
		std::sort(entries->begin(), entries->end(), &EntryPrecedes);
		return (true);
	}

	// One folder's names for caseless look-ups: for each name in small letters, the first entry in listing order
	// that matches it. The folder's identity and modification time tell whether it has changed since.
	struct FolderListing
	{
		dev_t											device;
		ino_t											inode;
		timespec										modified;
		std::unordered_set<std::string>					exactNames;
		std::unordered_map<std::string, std::string>	caselessNames;
	};

	std::string MakeSmall(const std::string& name)
	{
		std::string small(name);
		for (char& c : small)
		{
			c = (char) tolower((unsigned char) c);
		}

		return (small);
	}

	// Listings read for failed opens, so that a resource looked for in several folders does not list and sort
	// each folder on every miss. Every change the engine makes to a folder (create, delete, rename, new folder)
	// drops them all; a change made by someone else shows in the folder's modification time.
	class FolderListingCache
	{
		private:

			static constexpr size_t kMaxListings = 256;

			std::mutex											cacheMutex;
			std::unordered_map<std::string, FolderListing>		listings;

		public:

			void Forget(void)
			{
				std::lock_guard<std::mutex> lock(cacheMutex);
				listings.clear();
			}

			// The entry of the folder whose name matches without regard to case; the exact name first. The
			// folder's status comes from a stat of it made just before.
			bool FindEntry(const std::string& folder, const struct stat& status, const std::string& name, std::string *entry)
			{
				if (!S_ISDIR(status.st_mode))
				{
					return (false);
				}

				std::lock_guard<std::mutex> lock(cacheMutex);
				auto found = listings.find(folder);
				if ((found == listings.end()) || (found->second.device != status.st_dev) || (found->second.inode != status.st_ino) ||
					(found->second.modified.tv_sec != status.st_mtim.tv_sec) || (found->second.modified.tv_nsec != status.st_mtim.tv_nsec))
				{
					std::vector<DirectoryEntry> entries;
					if (!ReadDirectory(folder.c_str(), &entries))
					{
						return (false);
					}

					if (listings.size() >= kMaxListings)
					{
						listings.clear();
					}

					FolderListing& listing = listings[folder];
					listing = {status.st_dev, status.st_ino, status.st_mtim, {}, {}};
					for (const DirectoryEntry& directoryEntry : entries)
					{
						listing.exactNames.insert(directoryEntry.name);
						listing.caselessNames.emplace(MakeSmall(directoryEntry.name), directoryEntry.name);
					}

					found = listings.find(folder);
				}

				const FolderListing& listing = found->second;
				if (listing.exactNames.count(name) != 0)
				{
					*entry = name;
					return (true);
				}

				auto match = listing.caselessNames.find(MakeSmall(name));
				if (match == listing.caselessNames.end())
				{
					return (false);
				}

				*entry = match->second;
				return (true);
			}
	};

	FolderListingCache folderListingCache;

	std::string JoinPath(bool absolute, const std::vector<std::string>& components, size_t count)
	{
		std::string path = (absolute) ? "/" : "";
		for (size_t a = 0; a < count; a++)
		{
			path += components[a];
			if (a + 1 < count)
			{
				path += '/';
			}
		}

		return (path);
	}

	// Finds the path that names an existing entry when each component is compared without regard to case.
	// Where several entries match, an exact one wins, else the first in listing order, so the choice is the
	// same on every run. Usually only the last component is missing: its folder is the one listed.
	bool ResolvePathCaseless(const char *path, std::string *resolved)
	{
		bool absolute = (path[0] == '/');
		std::vector<std::string> components;
		for (const char *component = path; *component != 0;)
		{
			const char *end = strchr(component, '/');
			size_t length = (end) ? (size_t) (end - component) : strlen(component);
			if (length != 0)
			{
				components.emplace_back(component, length);
			}

			component += length;
			while (*component == '/')
			{
				component++;
			}
		}

		if (components.empty())
		{
			return (false);
		}

		// The deepest folder that exists as written.
		size_t known = components.size() - 1;
		std::string result = JoinPath(absolute, components, known);
		struct stat status;
		bool found = (stat((result.empty()) ? "." : result.c_str(), &status) == 0);
		while ((!found) && (known > 0))
		{
			result = JoinPath(absolute, components, --known);
			found = (stat((result.empty()) ? "." : result.c_str(), &status) == 0);
		}

		for (size_t a = known; (found) && (a < components.size()); a++)
		{
			const std::string& name = components[a];
			std::string entry = name;
			if ((name != ".") && (name != "..") && (!folderListingCache.FindEntry((result.empty()) ? "." : result, status, name, &entry)))
			{
				return (false);
			}

			if ((!result.empty()) && (result.back() != '/'))
			{
				result += '/';
			}

			result += entry;
			found = ((a + 1 == components.size()) || (stat(result.c_str(), &status) == 0));
		}

		*resolved = result;
		return (found);
	}

	// Repeats a partial or interrupted transfer until size bytes have moved, the end is reached or an error
	// stops it; returns the bytes moved.
	template <class TransferProc> uint32 TransferAll(uint32 size, TransferProc transfer)
	{
		uint32 total = 0;
		while (total < size)
		{
			ssize_t count = transfer(total);
			if ((count < 0) && (errno == EINTR))
			{
				continue;
			}

			if (count <= 0)
			{
				break;
			}

			total += (uint32) count;
		}

		return (total);
	}

	int OpenDescriptor(const char *path, int32 access)
	{
		int flags = O_CLOEXEC;
		if (access == Platform::kFileAccessRead)
		{
			flags |= O_RDONLY;
		}
		else
		{
			// A link planted at the name of a file the program writes would let it overwrite any file
			// its user may.
			flags |= O_RDWR | O_NOFOLLOW;
			if (access == Platform::kFileAccessCreate)
			{
				flags |= O_CREAT;
			}
		}

		int file = open(path, flags, 0666);
		if ((file >= 0) || (errno != ENOENT) || (access == Platform::kFileAccessCreate))
		{
			return (file);
		}

		std::string resolved;
		if (!ResolvePathCaseless(path, &resolved))
		{
			return (-1);
		}

		return (open(resolved.c_str(), flags, 0666));
	}
}

Platform::FileHandle Platform::OpenFile(const char *path, int32 access)
{
	if ((access < kFileAccessRead) || (access > kFileAccessCreate))
	{
		return (kInvalidFileHandle);
	}

	int file = OpenDescriptor(path, access);
	if (file < 0)
	{
		return (kInvalidFileHandle);
	}

	// A create may have made a new entry in its folder, even when what follows fails.
	if (access == kFileAccessCreate)
	{
		folderListingCache.Forget();
	}

	struct stat status;
	if ((fstat(file, &status) != 0) || (!S_ISREG(status.st_mode)))
	{
		close(file);
		return (kInvalidFileHandle);
	}

	// The lock comes before truncation, so that creating a file that someone has open destroys nothing.
	int lock = ((access == kFileAccessRead) ? LOCK_SH : LOCK_EX) | LOCK_NB;
	if ((flock(file, lock) != 0) || ((access == kFileAccessCreate) && (ftruncate(file, 0) != 0)))
	{
		close(file);
		return (kInvalidFileHandle);
	}

	return (file);
}

void Platform::CloseFile(FileHandle file)
{
	if (file >= 0)
	{
		close(file);
	}
}

uint32 Platform::ReadFile(FileHandle file, uint64 offset, void *buffer, uint32 size)
{
	return (TransferAll(size, [=](uint32 done)
	{
		return (pread(file, static_cast<char *>(buffer) + done, size - done, (off_t) (offset + done)));
	}));
}

uint32 Platform::WriteFile(FileHandle file, uint64 offset, const void *buffer, uint32 size)
{
	return (TransferAll(size, [=](uint32 done)
	{
		return (pwrite(file, static_cast<const char *>(buffer) + done, size - done, (off_t) (offset + done)));
	}));
}

uint64 Platform::GetFileSize(FileHandle file)
{
	struct stat status;
	if (fstat(file, &status) != 0)
	{
		return (0);
	}

	return ((uint64) status.st_size);
}

bool Platform::DeleteFile(const char *path)
{
	folderListingCache.Forget();
	return (unlink(path) == 0);
}

bool Platform::RenameFile(const char *oldPath, const char *newPath)
{
	folderListingCache.Forget();
	return (rename(oldPath, newPath) == 0);
}

bool Platform::CreateDirectory(const char *path)
{
	if (mkdir(path, 0777) == 0)
	{
		folderListingCache.Forget();
		return (true);
	}

	struct stat status;
	return ((errno == EEXIST) && (stat(path, &status) == 0) && (S_ISDIR(status.st_mode)));
}

bool Platform::PathInsideFolder(const char *path, const char *root)
{
	// A path whose end does not exist is judged by the part of it that does: a link before it may lead out.
	std::string existing(path);
	char *resolvedPath = realpath(existing.c_str(), nullptr);
	while (!resolvedPath)
	{
		size_t slash = existing.find_last_of('/');
		if ((slash == std::string::npos) || (slash == 0))
		{
			break;
		}

		existing.resize(slash);
		resolvedPath = realpath(existing.c_str(), nullptr);
	}

	char *resolvedRoot = realpath((root[0] != 0) ? root : ".", nullptr);
	bool inside = true;
	if ((resolvedPath) && (resolvedRoot))
	{
		size_t length = strlen(resolvedRoot);
		bool top = ((length == 1) && (resolvedRoot[0] == '/'));
		inside = ((strncmp(resolvedPath, resolvedRoot, length) == 0) && ((top) || (resolvedPath[length] == 0) || (resolvedPath[length] == '/')));
	}

	free(resolvedPath);
	free(resolvedRoot);
	return (inside);
}

bool Platform::ListDirectory(const char *path, DirectoryEntryProc *proc, void *cookie)
{
	std::vector<DirectoryEntry> entries;
	if (!ReadDirectory(path, &entries))
	{
		return (false);
	}

	for (const DirectoryEntry& entry : entries)
	{
		(*proc)(entry.name.c_str(), entry.folder, cookie);
	}

	return (true);
}
