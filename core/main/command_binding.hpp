#pragma once
// Binds a command body to its argument keys: the body's parameter types pick
// the readers, so a command is one line in the table plus its body.
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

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
concept HasAbsent = requires { ArgReader<T>::absent(); };

template <class T>
bool read_argument(const Json& args, std::string_view command, std::string_view key, std::optional<T>& out,
                   std::string& error) {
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
    out.emplace(std::move(*r));
    return true;
}

template <auto Body, class Tuple, std::size_t... I>
CommandResult read_and_run(CommandEnv& env, [[maybe_unused]] const Json& args, [[maybe_unused]] std::string_view command,
                           [[maybe_unused]] const std::vector<std::string_view>& keys, std::index_sequence<I...>) {
    std::tuple<std::optional<std::tuple_element_t<I, Tuple>>...> values;
    std::string error;
    const bool all_read = (read_argument(args, command, keys[I], std::get<I>(values), error) && ...);
    if (!all_read) return fail(std::move(error));
    return Body(env, std::move(*std::get<I>(values))...);
}

template <auto Body, class... Keys>
CommandEntry command(std::string_view name, Runs runs, Keys... keys) {
    using Traits = BodyTraits<decltype(Body)>;
    static_assert(Traits::arity == sizeof...(Keys), "one key per body parameter");
    std::vector<std::string_view> key_list{std::string_view(keys)...};
    return CommandEntry{name, runs, key_list, [name, key_list](CommandEnv& env, const Json& args) {
                           return read_and_run<Body, typename Traits::Args>(
                               env, args, name, key_list, std::make_index_sequence<Traits::arity>{});
                       }};
}

}  // namespace brev
