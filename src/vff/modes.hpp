#pragma once
// The modes: what vff does with each folder file in hand.

#include <optional>

#include "console/stream.hpp"
#include "fileio/fileio.hpp"
#include "vff/folder_file.hpp"
#include "vff/messages.hpp"
#include "vff/options.hpp"

namespace vff {

// What a mode works with besides the folder file.
struct Context {
    const Options& options;
    Messages& messages;
    console::Stream out;
    // Where members are extracted; none for the other modes and for --pipe.
    std::optional<fileio::OutputDirectory> output;
    const fileio::Directory* directory = output ? &output->directory() : nullptr;
    // Lines not yet written to standard output.
    std::string pending = {};
    // -t said "no problems" of a folder file: what that means is told once, at the end.
    bool no_problems_told = false;

    // Lines still pending when the run ends are written, whatever ended it;
    // a refusal then has nobody left to tell.
    ~Context();
};

void list_folder(Context& context, FolderFile& folder);
void test_folder(Context& context, FolderFile& folder);
// After the last folder file.
void end_test(Context& context);
void extract_folder(Context& context, FolderFile& folder);
// The writing modes: the first operand written from the others.
void write_folder(Context& context);
// --compare of the two operands: whether they differ.
bool compare_folders(Context& context);

// A text line on standard output, written at once on a terminal and a block
// at a time elsewhere (a listing of 32,767 rows is then a few writes, not
// 32,767); a refusal is raised, as for any write.
void write_line(Context& context, const std::string& line, char end = '\n');
// Part of a line, as write_line writes it.
void write_text(Context& context, std::string_view text);
void flush_output(Context& context);

}  // namespace vff
