#pragma once
// Random folder files for the random tests and the fuzz targets alike, odd
// ones as often as well-formed ones: negative offsets and lengths, data past
// the end, members over the header or the directory, shared data, cut
// directories, names equal exactly, by case, by trailing blanks or dots,
// names extraction refuses, and now and then 32,767 members. The choices
// come from a seeded engine in the tests and from the fuzzer's input in the
// fuzz targets.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace test {

// Where the random choices come from.
class Choices {
public:
    virtual ~Choices() = default;
    // A number from 0 to n - 1 (0 where n is 0).
    virtual std::uint64_t below(std::uint64_t n) = 0;

    bool one_in(std::uint64_t n) { return below(n) == 0; }
    std::int64_t between(std::int64_t low, std::int64_t high)
    {
        return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low) + 1));
    }
    template <typename T>
    const T& pick(const std::vector<T>& from)
    {
        return from[below(from.size())];
    }
    std::string bytes(std::size_t at_most);
};

class SeededChoices : public Choices {
public:
    explicit SeededChoices(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t below(std::uint64_t n) override { return n == 0 ? 0 : engine_() % n; }

private:
    std::mt19937_64 engine_;
};

// Names by what a rule makes of them.
struct NamePools {
    std::vector<std::string> good;     // 8.3, upper case, unlike each other
    std::vector<std::string> odd;      // kept by some rules: lower case, not 8.3, code page 437 letters
    std::vector<std::string> refused;  // extraction refuses them on some system
};
const NamePools& name_pools();

// A name like `name` by one rule: case, a trailing blank or dot, or exactly.
std::string variant_of(Choices& choices, const std::string& name);

struct OddFolder {
    std::string bytes;
    bool well_formed;  // every member whole inside the file after the directory, good distinct names
};

OddFolder odd_folder(Choices& choices);

// The entries of a folder file, as a line a fault report can quote:
// count 3, length 150: (A.TXT,128,10) (NEG.DAT,-1000,10) ...
std::string described(std::string_view folder_file);

}  // namespace test
