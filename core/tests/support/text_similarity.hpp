#pragma once
// How close a reading is to a reference reading: both lower-cased without
// white space, then aligned character by character. Header only, so that
// benchmarks can use it too.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace brev::testing {

// The text in lower case without white space: the comparison ignores case
// and spaces.
inline std::string squeezed(const std::string& text) {
    std::string out;
    for (unsigned char c : text)
        if (!std::isspace(c)) out += static_cast<char>(std::tolower(c));
    return out;
}

struct Likeness {
    double similarity = 0;         // 1 - edit distance / longer length; 1 for two empty texts
    std::size_t longest_junk = 0;  // longest run of the reading's characters the reference does not have there
    std::string junk;              // that run
};

// The reading against the reference, both squeezed first. A character of the
// reading is junk when the cheapest alignment inserts it or puts it in place
// of another.
inline Likeness likeness(const std::string& reading, const std::string& reference) {
    const std::string a = squeezed(reading), b = squeezed(reference);
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::size_t> d((n + 1) * (m + 1));
    auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * (m + 1) + j]; };
    for (std::size_t i = 0; i <= n; ++i) at(i, 0) = i;
    for (std::size_t j = 0; j <= m; ++j) at(0, j) = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + (a[i - 1] != b[j - 1])});
    Likeness out;
    const std::size_t longer = std::max(n, m);
    out.similarity = longer == 0 ? 1.0 : 1.0 - static_cast<double>(at(n, m)) / static_cast<double>(longer);
    // Back along one cheapest alignment, marking the reading's junk.
    std::vector<bool> junk(n, false);
    for (std::size_t i = n, j = m; i > 0 || j > 0;) {
        if (i > 0 && j > 0 && a[i - 1] == b[j - 1] && at(i, j) == at(i - 1, j - 1)) {
            --i, --j;
        } else if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + 1) {
            junk[--i] = true, --j;
        } else if (i > 0 && at(i, j) == at(i - 1, j) + 1) {
            junk[--i] = true;
        } else {
            --j;
        }
    }
    for (std::size_t i = 0, run = 0; i < n; ++i) {
        run = junk[i] ? run + 1 : 0;
        if (run > out.longest_junk) {
            out.longest_junk = run;
            out.junk = a.substr(i + 1 - run, run);
        }
    }
    return out;
}

// The words of a text sorted, one space apart: compared so, two readings of
// the same cells in another order are alike.
inline std::string sorted_words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    std::sort(words.begin(), words.end());
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// How well `part` is found somewhere in the reading, both squeezed first:
// 1 - the fewest edits that turn `part` into some run of the reading, over
// the length of `part`; 1 for an empty part.
inline double found_likeness(const std::string& reading, const std::string& part) {
    const std::string a = squeezed(reading), b = squeezed(part);
    if (b.empty()) return 1.0;
    // Row j of the table: the fewest edits of b's first j characters into a
    // run of `a` ending at i; a run may begin anywhere for free.
    std::vector<std::size_t> row(a.size() + 1, 0), next(a.size() + 1);
    for (std::size_t j = 1; j <= b.size(); ++j) {
        next[0] = j;
        for (std::size_t i = 1; i <= a.size(); ++i)
            next[i] = std::min({row[i] + 1, next[i - 1] + 1, row[i - 1] + (a[i - 1] != b[j - 1])});
        row.swap(next);
    }
    const std::size_t best = *std::min_element(row.begin(), row.end());
    return 1.0 - static_cast<double>(std::min(best, b.size())) / static_cast<double>(b.size());
}

}  // namespace brev::testing
