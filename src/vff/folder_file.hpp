#pragma once
// One folder file in hand: opened by its path, surveyed, and the members the
// filters select.

#include <cstdint>
#include <string>
#include <vector>

#include "file_source/file_source.hpp"
#include "fileio/fileio.hpp"
#include "folder/reader.hpp"
#include "vff/messages.hpp"
#include "survey/survey.hpp"

namespace vff {

// Each step that can fail, for the message that says what failed.
enum class Stage : std::uint16_t {
    open_folder = 1,
    folder_length,
    read_header,
    read_directory,
    read_member,
    make_directory,
    check_output,
    create_output,
    write_output,
    commit_output,
    write_standard_output,
    read_list,
    read_bytes,
};

// "cannot read the directory", and so on, for a failed step.
std::string failed_stage(fileio::Step step);

class FolderFile {
public:
    // Opens and surveys the folder file at `path`; refusals of the system
    // are raised as fileio::Error.
    explicit FolderFile(std::string path);

    const std::string& path() const { return path_; }
    Place place() const { return {shown_argument(path_), {}}; }
    Place place(const survey::Member& member) const;
    fileio::File& file() { return file_; }
    folder::Reader& reader() { return reader_; }
    const survey::Survey& survey() const { return survey_; }

    // The members whose names match any of the patterns (all without one)
    // and none of the exclusions, in directory order; each pattern that
    // matches none is an error told to `messages`.
    std::vector<const survey::Member*> select(const std::vector<std::string>& patterns, const std::vector<std::string>& excludes,
                                      Messages& messages) const;

    // Reads a member's bytes as extraction writes them (zeros past the end),
    // a block at a time, handing each to `take`; with `zeros_past_end` false,
    // only the bytes the file holds.
    template <class Take>
    void read_member(const survey::Member& member, Take take, bool zeros_past_end = true);
    // The same, safe on any thread while others read the folder file too.
    template <class Take>
    void read_member_alone(const survey::Member& member, Take take, bool zeros_past_end = true) const;

private:
    template <class Take>
    static void read_member_by(folder::Reader& reader, const survey::Member& member, Take take, bool zeros_past_end);

    std::string path_;
    fileio::File file_;
    file_source::FileSource source_;
    folder::Reader reader_;
    survey::Survey survey_;
};

inline constexpr std::size_t read_block = 1 << 20;

template <class Take>
void FolderFile::read_member(const survey::Member& member, Take take, bool zeros_past_end)
{
    read_member_by(reader_, member, take, zeros_past_end);
}

template <class Take>
void FolderFile::read_member_alone(const survey::Member& member, Take take, bool zeros_past_end) const
{
    file_source::SharedFileSource source(file_, steps::tag(Stage::folder_length));
    folder::Reader reader(source);
    read_member_by(reader, member, take, zeros_past_end);
}

template <class Take>
void FolderFile::read_member_by(folder::Reader& reader, const survey::Member& member, Take take, bool zeros_past_end)
{
    const std::int64_t length = survey::data_length(member.entry) - (zeros_past_end ? 0 : member.past_end);
    std::vector<std::byte> buffer(static_cast<std::size_t>(std::min<std::int64_t>(length, read_block)));
    for (std::int64_t position = 0; position < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(length - position, read_block));
        const std::span<std::byte> block(buffer.data(), n);
        reader.read_member(member.entry, position, block, steps::tag(Stage::read_member));
        take(std::span<const std::byte>(block));
        position += static_cast<std::int64_t>(n);
    }
}

}  // namespace vff
