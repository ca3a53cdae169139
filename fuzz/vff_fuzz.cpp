// vff over any bytes: --test and --list --json never crash (digests are left
// out: over members of up to 2 GiB of zeros they would only make it slow), the JSON is one
// object that tells the directory as it is stored, and vff's extraction
// agrees with kelpo's: kelpo completes exactly when vff finds no error, and
// then both leave the same files with the same bytes.

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "console/console.hpp"
#include "console/stream.hpp"
#include "folder/folder.hpp"
#include "kelpo/kelpo.hpp"
#include "vff/run.hpp"
#include "fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;

using fuzz::require;

struct Sandbox {
    Sandbox()
    {
        std::string pattern = (fs::temp_directory_path() / "vff-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr);
        root = pattern;
        null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        require(null_fd >= 0);
    }
    ~Sandbox() { fs::remove_all(root); }
    fs::path root;
    int null_fd;
};

void write_all(const fs::path& path, const std::string& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(fd);
}

using fuzz::read_all;

// The files of a directory but the folder file: each one's length and its
// first bytes. A member's bytes from the folder file all lie in as many first
// bytes as the folder file has; after them come only zeros, which can run to
// 2 GiB and are not read back here.
std::map<std::string, std::pair<std::uintmax_t, std::string>> files_in(const fs::path& directory, std::size_t head)
{
    std::map<std::string, std::pair<std::uintmax_t, std::string>> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (name == "F.TV1") continue;
        std::string first(std::min<std::uintmax_t>(entry.file_size(), head), '\0');
        const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        require(fd >= 0 && pread(fd, first.data(), first.size(), 0) == static_cast<ssize_t>(first.size()));
        close(fd);
        files[name] = {entry.file_size(), std::move(first)};
    }
    return files;
}

// vff's standard output for `arguments`, and its exit status.
std::pair<std::string, int> run_vff(const Sandbox& sandbox, const std::vector<std::string>& arguments)
{
    const fs::path out_path = sandbox.root / "out";
    const int out = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    require(out >= 0);
    const int status = vff::run(arguments, console::Stream(out, false), console::Stream(sandbox.null_fd, false));
    close(out);
    require(status >= 0 && status <= 2);
    return {read_all(out_path), status};
}

// The JSON tells the header and every entry inside the file as stored.
void check_json(const std::string& line, const std::string& bytes)
{
    require(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1);
    const nlohmann::json object = nlohmann::json::parse(line);
    require(object["length"] == bytes.size());
    const bool is_folder = bytes.size() >= 20 && bytes.starts_with(folder::magic_text);
    require(object["count"].is_null() == !is_folder);
    if (!is_folder) return;
    std::string padded = bytes;
    padded.resize(std::max<std::size_t>(bytes.size(), 64) + 32 * 32768, '\0');
    const auto span_at = [&](std::size_t offset) { return std::as_bytes(std::span(padded.data() + offset, 32)); };
    const std::int16_t count = folder::decode_int16(span_at(34).first<2>());
    require(object["count"] == count);
    for (const nlohmann::json& member : object["members"]) {
        const std::int32_t number = member["number"];
        require(number >= 1 && number <= count && folder::entry_offset(number) < static_cast<std::int64_t>(bytes.size()));
        const folder::EntryFields fields =
            folder::decode_entry(span_at(static_cast<std::size_t>(folder::entry_offset(number))).first<32>());
        require(member["offset"] == fields.data_offset && member["length"] == fields.data_length);
        std::string hex;
        for (const char c : fields.name) {
            static constexpr char digits[] = "0123456789abcdef";
            hex += digits[static_cast<unsigned char>(c) >> 4];
            hex += digits[static_cast<unsigned char>(c) & 15];
        }
        require(member["raw_name"] == hex);
    }
}

bool directory_cut_short(const std::string& bytes)
{
    if (bytes.size() < 36) return false;
    const std::int16_t count = folder::decode_int16(std::as_bytes(std::span(bytes.data() + 34, 2)).first<2>());
    return count > 0 && folder::entry_offset(count) + 32 > static_cast<std::int64_t>(bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Sandbox sandbox;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fs::path by_kelpo = sandbox.root / "kelpo";
    const fs::path by_vff = sandbox.root / "vff";
    for (const fs::path& directory : {by_kelpo, by_vff}) {
        fs::remove_all(directory);
        fs::create_directory(directory);
        write_all(directory / "F.TV1", bytes);
    }
    const std::string folder = (by_vff / "F.TV1").string();

    run_vff(sandbox, {"-t", folder});
    const auto [json, listed] = run_vff(sandbox, {"-l", "--json", folder});
    check_json(json, bytes);

    const int kelpo_fd = open(by_kelpo.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    require(kelpo_fd >= 0);
    const int kelpo_status = kelpo::run("f.tv1", fileio::Directory(kelpo_fd), console::Console(sandbox.null_fd, false, false));
    close(kelpo_fd);
    // kelpo knows no limit to what shared data or zeros past the end make.
    const auto [nothing, vff_status] =
        run_vff(sandbox, {"-q", "--raw-names", "--allow-overlap", "-d", by_vff.string(), folder});
    require(nothing.empty());
    // A directory cut short by the end of the file is an error to vff, though
    // kelpo may read its last entries whole enough from the zeros.
    const bool vff_done = vff_status != 2;
    if (vff_done) require(kelpo_status == kelpo::complete);
    if (kelpo_status == kelpo::complete) {
        require(vff_done || directory_cut_short(bytes));
        require(files_in(by_kelpo, bytes.size()) == files_in(by_vff, bytes.size()));
    }
    require(read_all(by_vff / "F.TV1") == bytes);
    return 0;
}
