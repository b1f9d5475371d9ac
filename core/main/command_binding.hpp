#pragma once
// Binds a command body to its argument keys: the body's parameter types pick
// the readers, so a command is one line in the table plus its body.
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/app_error.hpp"
#include "main/dispatch.hpp"

namespace brev {

template <class F>
struct BodyTraits;

template <class... A>
struct BodyTraits<CommandResult (*)(CommandEnv&, A...)> {
    using Args = std::tuple<std::decay_t<A>...>;
    static constexpr std::size_t arity = sizeof...(A);
};

template <class T>
concept HasAbsent = requires {
    ArgReader<T>::absent();
};

// One argument key of the table; `path` marks a file path, which is refused
// when it holds a NUL byte before any body sees it.
struct ArgKey {
    std::string_view name;
    bool path = false;
    ArgKey(const char* key) : name(key) {}  // NOLINT: the table lists plain keys
    ArgKey(std::string_view key, bool is_path) : name(key), path(is_path) {}
};

inline ArgKey path_key(const char* key) { return ArgKey(key, true); }

// The types a path key may be read as.
template <class T>
concept PathText = std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>>;

template <class T>
std::optional<AppError> nul_in_path(const T& value) {
    if constexpr (std::is_same_v<T, std::string>)
        return nul_byte_error(value);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return value ? nul_byte_error(*value) : std::nullopt;
    else
        return std::nullopt;  // never marked: command() refuses such a table line
}

template <class T>
bool read_argument(const Json& args, std::string_view command, const ArgKey& arg, std::optional<T>& out,
                   std::string& error) {
    const std::string_view key = arg.name;
    const Json* value = nullptr;
    if (args.is_object()) {
        auto it = args.find(std::string(key));
        if (it != args.end()) value = &*it;
    }
    if (value == nullptr) {
        if constexpr (HasAbsent<T>) {
            out.emplace(ArgReader<T>::absent());
            return true;
        } else {
            error = argument_error(command, key, "missing required key " + std::string(key));
            return false;
        }
    }
    auto r = ArgReader<T>::read(*value);
    if (!r) {
        error = argument_error(command, key, r.error());
        return false;
    }
    if (arg.path) {
        if (auto nul = nul_in_path(*r)) {
            error = nul->display();
            return false;
        }
    }
    out.emplace(std::move(*r));
    return true;
}

template <auto Body, class Tuple, std::size_t... I>
CommandResult read_and_run(CommandEnv& env, [[maybe_unused]] const Json& args,
                           [[maybe_unused]] std::string_view command, [[maybe_unused]] const std::vector<ArgKey>& keys,
                           std::index_sequence<I...>) {
    std::tuple<std::optional<std::tuple_element_t<I, Tuple>>...> values;
    std::string error;
    const bool all_read = (read_argument(args, command, keys[I], std::get<I>(values), error) && ...);
    if (!all_read) return fail(std::move(error));
    return Body(env, std::move(*std::get<I>(values))...);
}

// Whether every key marked as a path is read as text.
template <class Tuple, std::size_t... I>
bool paths_read_as_text(const std::vector<ArgKey>& keys, std::index_sequence<I...>) {
    return ((!keys[I].path || PathText<std::tuple_element_t<I, Tuple>>)&&...);
}

template <auto Body, class... Keys>
CommandEntry command(std::string_view name, Runs runs, Keys... keys) {
    using Traits = BodyTraits<decltype(Body)>;
    static_assert(Traits::arity == sizeof...(Keys), "one key per body parameter");
    std::vector<ArgKey> key_list{ArgKey(keys)...};
    if (!paths_read_as_text<typename Traits::Args>(key_list, std::make_index_sequence<Traits::arity>{}))
        throw std::logic_error("command " + std::string(name) + ": a path key is not read as text");
    std::vector<std::string_view> names;
    for (const ArgKey& k : key_list) names.push_back(k.name);
    return CommandEntry{name, runs, names, [name, key_list](CommandEnv& env, const Json& args) {
                            return read_and_run<Body, typename Traits::Args>(env, args, name, key_list,
                                                                             std::make_index_sequence<Traits::arity>{});
                        }};
}

}  // namespace brev
