#pragma once

#include "ToolFile.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Lays out a pack file exactly as the engine's pack reader expects: the header, a directory of folder,
// type and file records linked as ordered search trees (kept balanced), and the data area with every
// resource's bytes at a multiple of 16.
namespace KzTools
{
	// The type code of a three-letter extension ("str" gives 'str'); 0 when it is not three characters.
	Kz::Type MakeResourceType(const std::string& extension);

	class PackWriter
	{
		public:

			PackWriter();
			~PackWriter();

			PackWriter(const PackWriter&) = delete;
			PackWriter& operator =(const PackWriter&) = delete;

			// The name is the resource's path relative to "Data/" without extension ("Kz/engine"). Refused:
			// a name the engine would refuse, a resource added twice, and a name that differs from another
			// in the same folder only in letter case (the trees order names without regard to case). The
			// bytes are kept, taken over when the caller moves them in.
			bool AddResource(const std::string& name, Kz::Type type, Bytes data, std::string& error);

			// The same for a resource whose bytes are the file at path, read only as the pack is written.
			bool AddResourceFile(const std::string& name, Kz::Type type, const std::string& path, std::string& error);

			// The whole pack, in this machine's byte order or, when foreign is set, in the other one.
			bool Write(bool foreign, Bytes& pack, std::string& error) const;

			// The same pack written to a file, a resource at a time (its folder is made when missing).
			bool WriteFile(const std::string& path, bool foreign, std::string& error) const;

			struct Folder;

		private:

			std::unique_ptr<Folder>		rootFolder;

			bool AddEntry(const std::string& name, Kz::Type type, Bytes data, const std::string& path, Kz::uint64 size, std::string& error);
			bool WriteTo(bool foreign, const std::function<bool (const Kz::uint8 *, size_t)>& write, std::string& error) const;
	};
}
