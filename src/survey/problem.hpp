#pragma once
// How a folder file's problems are told, by vff and by the web page alike:
// a severity, a word for scripts and a text for people.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace survey {

enum class Severity { error, warning, note };

std::string_view severity_name(Severity severity);

struct Problem {
    Severity severity;
    std::string kind;
    std::string text;
    std::int32_t other = 0;  // the number of the other member it concerns, 0 for none
};

// A member's problems. Most members have none, and every one of up to
// 32,767 is kept while a folder file is open: the list takes the room of
// a pointer until it holds one.
class Problems {
public:
    Problems() = default;
    Problems(const Problems& other) : list_(other.empty() ? nullptr : std::make_unique<std::vector<Problem>>(*other.list_)) {}
    Problems(Problems&&) noexcept = default;
    Problems& operator=(Problems other) noexcept
    {
        list_ = std::move(other.list_);
        return *this;
    }
    ~Problems() = default;

    const std::vector<Problem>& list() const { return list_ ? *list_ : none; }
    bool empty() const { return !list_ || list_->empty(); }
    std::size_t size() const { return list_ ? list_->size() : 0; }
    std::vector<Problem>::const_iterator begin() const { return list().begin(); }
    std::vector<Problem>::const_iterator end() const { return list().end(); }

    void push_back(Problem problem)
    {
        if (!list_) list_ = std::make_unique<std::vector<Problem>>();
        list_->push_back(std::move(problem));
    }

private:
    static inline const std::vector<Problem> none;
    std::unique_ptr<std::vector<Problem>> list_;
};

// "1 member", "2 members".
std::string counted(std::int64_t n, std::string_view word);

// A member's stored name as the DOS screen showed it, in UTF-8; the empty
// name as "member N".
std::string shown_member(std::string_view stored, std::int32_t number);

}  // namespace survey
