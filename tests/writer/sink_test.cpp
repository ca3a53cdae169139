// Folder files made in memory, as the web page makes them: for each edit,
// the bytes handed to the sink are the very bytes vff writes on disk.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support.hpp"
#include "folder/memory_source.hpp"
#include "writer/sink.hpp"

namespace {

using test::FolderBuilder;
using test::pattern;

// Runs each edit twice, once with the vff binary on files in a temporary directory and once
// through write_to_sink on the same bytes in memory, and expects equal results. Folder and members
// are wrapped as MemorySource objects, and the sink's parts are joined in the order they arrive. A
// second test checks that refused edits hand the sink nothing. The spans made here view the
// strings without copying, so the strings must outlive them.
std::span<const std::byte> bytes_of(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

std::string with_zeros(const std::string& name) { return name + std::string(12 - name.size(), '\0'); }

TEST(Sink, GivesTheBytesVffWrites)
{
    // Dead bytes before the data and past it, for the edits to keep or drop.
    std::string old = FolderBuilder().member(with_zeros("A.DAT"), pattern(300)).member(with_zeros("B.DAT"), "bee").bytes();
    old += "unread tail";
    const std::string a = "a new A", added = pattern(70'000);
    const struct {
        std::string what;
        std::vector<std::string> args;  // after FOLDER
        std::vector<std::string> files;  // the members' sources given
        // The number in Create, Update and Put equals the count of files, so the edit takes up the
        // members given.
        writer::Edit edit;
    } cases[] = {
        {"create", {"-c"}, {"A.DAT", "NEW.DAT"}, writer::Create{2}},
        {"update", {"-u"}, {"A.DAT"}, writer::Update{1}},
        {"add", {"-r"}, {"NEW.DAT", "A.DAT"}, writer::Put{2}},
        {"delete", {"--delete"}, {}, writer::Remove{{}, "A.DAT"}},
        {"rename", {"--rename"}, {}, writer::Rename{"B.DAT", "C.DAT"}},
        {"compact", {"--compact"}, {}, writer::Compact{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // vff rewrites F.TV1, so each case needs a fresh directory with the old folder.
        const test::TempDir dir;
        test::write_file(dir / "F.TV1", old);
        test::write_file(dir / "A.DAT", a);
        test::write_file(dir / "NEW.DAT", added);
        std::vector<std::string> args = {c.args.front(), "-q", "F.TV1"};
        if (c.what == "delete") args.push_back("A.DAT");
        if (c.what == "rename") args.insert(args.end(), {"B.DAT", "C.DAT"});
        args.insert(args.end(), c.files.begin(), c.files.end());
        const test::Result result = test::run_binary(VFF_BINARY, dir.path(), args);
        ASSERT_EQ(result.status, 0) << result.err;

        folder::MemorySource folder(bytes_of(old));
        std::vector<std::string> contents;
        for (const std::string& file : c.files) contents.push_back(test::read_file(dir / file));
        // The spans point into the strings, so contents must be complete first: growing it could
        // move them. The same holds for sources, whose elements are pointed to by members.
        std::vector<folder::MemorySource> sources;
        for (const std::string& bytes : contents) sources.emplace_back(bytes_of(bytes));
        std::vector<writer::GivenMember> members;
        for (std::size_t i = 0; i < c.files.size(); ++i) members.push_back({c.files[i], &sources[i]});
        std::string made;
        const writer::SinkOutcome outcome = writer::write_to_sink(
            &folder, members, std::span(&c.edit, 1),
            [&](std::span<const std::byte> part) { made.append(reinterpret_cast<const char*>(part.data()), part.size()); });
        ASSERT_TRUE(outcome.written);
        EXPECT_EQ(outcome.length, static_cast<std::int64_t>(made.size()));
        // Comparing inside EXPECT_TRUE keeps up to 70,000 bytes of data out of a failure message,
        // which shows the size instead.
        EXPECT_TRUE(made == test::read_file(dir / "F.TV1")) << made.size() << " bytes made";
    }
}

TEST(Sink, RefusesAsTheWriterDoesAndGivesNothing)
{
    const std::string old = FolderBuilder().member(with_zeros("A.DAT"), "a").bytes();
    folder::MemorySource folder(bytes_of(old));
    const std::string text = "not one";
    folder::MemorySource not_a_folder(bytes_of(text));
    const writer::Edit rename = writer::Rename{"MISSING.DAT", "B.DAT"};
    const writer::Edit compact = writer::Compact{};
    bool given = false;
    // Any call sets the flag, even one with an empty part. It is checked once, after both
    // refusals.
    const writer::Sink sink = [&](std::span<const std::byte>) { given = true; };
    EXPECT_FALSE(writer::write_to_sink(&folder, {}, std::span(&rename, 1), sink).written);
    const writer::SinkOutcome refused = writer::write_to_sink(&not_a_folder, {}, std::span(&compact, 1), sink);
    // The text is shorter than a header. The notice has no source, as the fault lies with the
    // folder and not with a member.
    EXPECT_EQ(refused.notices, (std::vector<writer::Notice>{{writer::Notice::Level::error, {}, "not a folder file"}}));
    EXPECT_FALSE(given);
}

}  // namespace
