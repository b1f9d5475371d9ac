#include "project_io/legacy_text.hpp"

#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "common/files.hpp"
#include "common/json_text.hpp"

namespace brev::project_io {
namespace {

// Big enough that a read costs little, small enough that the buffer comes
// back from the heap already mapped on the next open.
constexpr std::size_t kReadBuffer = kLegacyPieceMax;

// The file a buffer at a time, keeping what the cursor passes in `text`
// unless told otherwise.
class Reader {
public:
    Reader(int fd, std::size_t limit) : fd_(fd), limit_(limit), buffer_(new char[kReadBuffer]) {}

    // The byte at the cursor; -1 at the end, after a failed read, or once the
    // kept text passed its limit.
    int peek() {
        if (at_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(buffer_[at_]);
    }
    void next() { ++at_; }
    // The bytes from the cursor to the end of the buffer; empty at the end.
    std::string_view window() {
        if (at_ == end_ && !refill()) return {};
        return {buffer_.get() + at_, end_ - at_};
    }
    void skip(std::size_t n) { at_ += n; }
    std::uint64_t offset() const { return read_before_ + at_; }

    // The bytes passed from here on are left out of the text.
    void stop_keeping() {
        keep();
        keeping_ = false;
    }
    void start_keeping() {
        keeping_ = true;
        kept_from_ = at_;
    }
    // Passes everything up to the end of the file.
    void skip_to_end() {
        while (!window().empty()) at_ = end_;
    }
    std::string take_text() {
        keep();
        return std::move(text_);
    }
    const std::optional<std::string>& error() const { return error_; }

private:
    void keep() {
        if (keeping_) text_.append(buffer_.get() + kept_from_, at_ - kept_from_);
        kept_from_ = at_;
    }
    bool refill() {
        keep();
        if (error_ || text_.size() > limit_) return false;
        read_before_ += end_;
        at_ = end_ = kept_from_ = 0;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.get(), kReadBuffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = errno_text(errno);
                return false;
            }
            end_ = static_cast<std::size_t>(n);
            return n > 0;
        }
    }

    int fd_;
    std::size_t limit_;
    std::unique_ptr<char[]> buffer_;  // not cleared: every read fills what it uses
    std::size_t at_ = 0, end_ = 0, kept_from_ = 0;
    std::uint64_t read_before_ = 0;  // bytes of the file before the buffer
    bool keeping_ = true;
    std::string text_;
    std::optional<std::string> error_;
};

class Splitter {
public:
    Splitter(Reader& in, EmbeddedValueSink& sink) : in_(in), sink_(sink) {}

    bool run() {
        if (!skip_space() || in_.peek() != '{') return false;
        in_.next();
        for (bool first = true;; first = false) {
            if (!skip_space()) return false;
            if (in_.peek() == '}' && first) break;
            if (!first) {
                if (in_.peek() == '}') break;
                if (in_.peek() != ',') return false;
                in_.next();
                if (!skip_space()) return false;
            }
            auto key = read_key();
            if (!key) return false;
            if (*key == "embeddedPdfs" && in_.peek() == '{') {
                // A member given twice counts with its last value.
                for (const auto& [id, plain] : plain_) {
                    if (!plain) return false;
                    sink_.drop(id);
                }
                plain_.clear();
                if (!split_embedded()) return false;
            } else if (!skip_value(0)) {
                return false;
            }
        }
        // What follows is the parser's to judge.
        in_.skip_to_end();
        return true;
    }

private:
    bool skip_space() {
        for (int c = in_.peek(); c == ' ' || c == '\n' || c == '\r' || c == '\t'; c = in_.peek()) in_.next();
        return in_.peek() >= 0;
    }

    // From past an opening quote to the closing one (not passed), each piece
    // of the text between them handed to `piece`; whether that text holds
    // only plain bytes.
    template <class Piece>
    std::optional<bool> pass_string_body(Piece&& piece) {
        bool plain = true;
        for (;;) {
            const std::string_view w = in_.window();
            if (w.empty()) return std::nullopt;
            const std::size_t run = plain_json_run(w, 0);
            if (run < w.size() && w[run] == '"') {
                piece(w.substr(0, run));
                in_.skip(run);
                return plain;
            }
            const std::size_t n = run < w.size() ? run + 1 : run;
            piece(w.substr(0, n));
            in_.skip(n);
            if (run == w.size()) continue;
            // An escape takes the character after it, whatever it is.
            plain = false;
            if (w[run] != '\\') continue;
            const std::string_view after = in_.window();
            if (after.empty()) return std::nullopt;
            piece(after.substr(0, 1));
            in_.skip(1);
        }
    }

    // From an opening quote to past the closing one.
    template <class Piece>
    std::optional<bool> pass_string(Piece&& piece) {
        in_.next();
        const auto plain = pass_string_body(piece);
        if (plain) in_.next();
        return plain;
    }

    std::optional<bool> skip_string() {
        return pass_string([](std::string_view) {});
    }

    // A value that no longer counts: it must still have been one the parser
    // would take, else the text is parsed whole.
    bool drop(const std::string& id) {
        auto it = plain_.find(id);
        if (it == plain_.end()) return true;
        const bool plain = it->second;
        plain_.erase(it);
        if (plain) sink_.drop(id);
        return plain;
    }

    // The key at a quote, its colon passed; escapes are undone by the parser.
    std::optional<std::string> read_key() {
        if (in_.peek() != '"') return std::nullopt;
        std::string raw;
        auto plain = pass_string([&](std::string_view piece) { raw.append(piece); });
        if (!plain) return std::nullopt;
        std::string key;
        if (*plain) {
            key = std::move(raw);
        } else {
            auto parsed = parse_json_text("\"" + raw + "\"", "a key");
            if (!parsed || !parsed->is_string()) return std::nullopt;
            key = parsed->get<std::string>();
        }
        if (!skip_space() || in_.peek() != ':') return std::nullopt;
        in_.next();
        if (!skip_space()) return std::nullopt;
        return key;
    }

    // Skips one value without judging it; the parser reads what stays.
    bool skip_value(std::size_t depth) {
        if (depth > kMaxJsonDepth) return false;
        const int c = in_.peek();
        if (c == '"') return skip_string().has_value();
        if (c == '{' || c == '[') {
            const int close = c == '{' ? '}' : ']';
            in_.next();
            for (;;) {
                if (!skip_space()) return false;
                const int d = in_.peek();
                if (d == close) {
                    in_.next();
                    return true;
                }
                if (d == ',' || d == ':') {
                    in_.next();
                    continue;
                }
                if (!skip_value(depth + 1)) return false;
            }
        }
        // A number, true, false, null or a fault for the parser.
        for (int d = in_.peek();
             d >= 0 && d != ',' && d != '}' && d != ']' && d != ':' && d != '"' && d != '{' && d != '['; d = in_.peek())
            in_.next();
        return true;
    }

    bool split_embedded() {
        in_.next();
        for (bool first = true;; first = false) {
            if (!skip_space()) return false;
            if (in_.peek() == '}') {
                in_.next();
                return true;
            }
            if (!first) {
                if (in_.peek() != ',') return false;
                in_.next();
                if (!skip_space()) return false;
            }
            auto id = read_key();
            if (!id) return false;
            if (!drop(*id)) return false;
            if (in_.peek() != '"') {
                if (!skip_value(1)) return false;
                continue;
            }
            // The quotes stay in the text, what lies between goes to the sink.
            in_.next();
            in_.stop_keeping();
            sink_.begin(*id, in_.offset());
            const auto plain = pass_string_body([&](std::string_view piece) { sink_.add(piece); });
            if (!plain) return false;
            sink_.end(in_.offset(), *plain);
            in_.start_keeping();
            in_.next();
            plain_[*id] = *plain;
        }
    }

    Reader& in_;
    EmbeddedValueSink& sink_;
    std::map<std::string, bool> plain_;  // the split values so far: plain or not
};

}  // namespace

Expected<std::optional<std::string>, std::string> split_legacy_file(int fd, EmbeddedValueSink& sink,
                                                                    std::size_t json_limit) {
    Reader in(fd, json_limit);
    const bool split = Splitter(in, sink).run();
    if (in.error()) return fail(*in.error());
    if (!split) return std::optional<std::string>();
    std::string text = in.take_text();
    if (text.size() > json_limit) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

std::optional<std::string_view> legacy_value(std::string_view raw, std::string& unescaped) {
    if (plain_json_run(raw, 0) == raw.size()) return raw;
    const std::string token = "\"" + std::string(raw) + "\"";
    if (!is_valid_utf8(token)) return std::nullopt;
    auto parsed = parse_json_text(token, "an embedded PDF");
    if (!parsed || !parsed->is_string()) return std::nullopt;
    unescaped = parsed->get<std::string>();
    return std::string_view(unescaped);
}

}  // namespace brev::project_io
