/*
 * Builds folder files in memory, keeps scratch directories, and runs a binary in a child process
 * to collect its output and status. FolderBuilder only gathers entries; the layout is worked out
 * when bytes() is called. run_binary sets up its pipes before the fork, lets the child rearrange
 * its descriptors, limits and user before exec, and drains both outputs before it waits for the
 * exit.
 */
#include "support.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace test {
namespace {

// Overwrites in place, lowest byte first, so the string must already reach at + size; 0x0102 in
// two bytes becomes 02 01. The size must not pass 4, the width of the value.
void put_le(std::string& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

FolderBuilder& FolderBuilder::member(std::string name_field, std::string data)
{
    // Taken before the data is moved away. The offset stays 0 here, since it depends on how many
    // entries the directory will hold; bytes() fills it in.
    const auto length = static_cast<std::int32_t>(data.size());
    entries_.push_back({std::move(name_field), std::move(data), 0, length});
    return *this;
}

FolderBuilder& FolderBuilder::entry(std::string name_field, std::int32_t data_offset, std::int32_t data_length)
{
    // Without data, bytes() writes this offset and length as given and appends nothing, so an
    // entry may point outside the file.
    entries_.push_back({std::move(name_field), std::nullopt, data_offset, data_length});
    return *this;
}

FolderBuilder& FolderBuilder::count(std::int16_t stored)
{
    count_ = stored;
    return *this;
}

std::string header(std::int16_t count)
{
    std::string bytes(64, '\0');
    bytes.replace(0, 20, "Velkrune File Folder");
    // A negative count keeps its bit pattern: -1 is stored as FF FF.
    put_le(bytes, 34, static_cast<std::uint16_t>(count), 2);
    return bytes;
}

std::string FolderBuilder::bytes() const
{
    std::string bytes = header(count_.value_or(static_cast<std::int16_t>(entries_.size())));
    // The whole directory is reserved before data is appended, so the current size is the next
    // member's offset. With two members of 3 and 5 bytes the directory ends at 128, and their
    // offsets are 128 and 131.
    bytes.resize(64 + 32 * entries_.size(), '\0');
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        const std::size_t at = 64 + 32 * i;
        std::int32_t offset = e.data_offset;
        if (e.data) {
            offset = static_cast<std::int32_t>(bytes.size());
            bytes += *e.data;
        }
        // Replaces as many bytes as it puts in, so nothing after it shifts. A name over 12 bytes
        // is cut, and a shorter one stays padded with zeros.
        bytes.replace(at, std::min<std::size_t>(e.name_field.size(), 12), e.name_field.substr(0, 12));
        put_le(bytes, at + 16, static_cast<std::uint32_t>(offset), 4);
        put_le(bytes, at + 20, static_cast<std::uint32_t>(e.data_length), 4);
    }
    return bytes;
}

TempDir::TempDir()
{
    // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
    std::string pattern = (fs::temp_directory_path() / "folder-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken the owner's rights away, which would stop the removal. Errors go to a
    // variable because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::names() const
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so tests could not compare the list without sorting.
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

namespace {

// Reads both pipes to their ends at once, so that neither can fill and hold
// the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* into[2] = {&out, &err};
    char buffer[65536];
    int open_pipes = 2;
    while (open_pipes > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe closed by its writer may report only a hang-up, so any event leads to a read,
            // which then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips negative descriptors, so the finished pipe no longer wakes the loop
                // while the other is still read.
                fds[i].fd = -1;
                --open_pipes;
                continue;
            }
            into[i]->append(buffer, static_cast<std::size_t>(n));
        }
    }
}

}  // namespace

Result run_binary(const std::string& binary_path, const fs::path& dir, const std::vector<std::string>& args,
                  const RunOptions& options)
{
    const bool under_wine = binary_path.ends_with(".exe");
    int out[2];
    int err[2];
    int in[2];
    // Close-on-exec keeps these descriptors out of the binary; the copies dup2 makes on 0, 1 and 2
    // lack the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Small enough to lie in the pipe whole before the child reads it.
    if (options.standard_input) {
        if (write(in[1], options.standard_input->data(), options.standard_input->size()) !=
            static_cast<ssize_t>(options.standard_input->size())) {
            throw std::runtime_error("standard input");
        }
    }
    // Closed before the fork, so no writer is left and the child meets end of file after the given
    // bytes.
    close(in[1]);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        std::vector<char*> argv;
        if (under_wine) argv.push_back(const_cast<char*>("wine"));
        argv.push_back(const_cast<char*>(binary_path.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // Opened before privileges go, so that the binary's own directories
        // need not be open to the user.
        const int binary = open(binary_path.c_str(), O_RDONLY | O_CLOEXEC);
        // 126 marks a failed set-up and 127 a failed exec. _exit skips the runner's exit handlers
        // and its copied output buffers.
        if (binary < 0 || chdir(dir.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(options.standard_input ? in[0] : null, 0);
        dup2(err[1], 2);
        // The first option set wins, in this order. A relative file name is taken from dir, since
        // chdir has already happened.
        if (options.stdout_file) {
            const int file = open(options.stdout_file->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (file < 0) _exit(126);
            dup2(file, 1);
        } else if (options.stdout_closed) {
            close(1);
        } else if (options.stdout_closed_pipe) {
            int unread[2];
            if (pipe(unread) != 0) _exit(126);
            close(unread[0]);
            dup2(unread[1], 1);
        } else {
            dup2(out[1], 1);
        }
        // Comes after the redirections, which would otherwise open these descriptors again.
        if (options.close_standard_fds) {
            close(0);
            close(1);
            close(2);
        }
        if (options.file_size_limit) {
            const rlimit limit{*options.file_size_limit, *options.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Groups are changed before the user, because after setuid the process has no right to
        // change them.
        if (options.unprivileged && geteuid() == 0) {
            // The user must be able to make its files here, as a user could in its own directory.
            if (chmod(".", 0777) != 0 || setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(126);
        }
        // The test runner's own dispositions are not the caller's a user has.
        signal(SIGPIPE, SIG_DFL);
        // The alarm outlives exec; a run it ends is reported as 128 + 14 = 142.
        alarm(60);  // a run that blocks fails its test instead of hanging it
        for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
        if (under_wine) {
            setenv("WINEDEBUG", "-all", 1);
            execvp(argv[0], argv.data());
        }
        fexecve(binary, argv.data(), environ);
        _exit(127);
    }
    // While the parent held a write end, drain would never see the end of that pipe.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    Result result;
    // Read before waiting, since a child blocked on a full pipe would never exit.
    drain(out[0], err[0], result.out, result.err);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // 131 is odd, so the product alone repeats only after 256 bytes. The quotient breaks that
    // cycle: byte 0 is 0, but byte 256 is 1.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
    return bytes;
}

}  // namespace test
