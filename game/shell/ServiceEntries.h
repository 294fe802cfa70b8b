// The two kinds of entry a call table holds: a required call that the game's install fills, and an optional one
// whose emptiness has a meaning of its own.
//
// Every call table of the game layer declares each entry as Required<Signature> or Optional<Signature> and lists
// its entries by name in a VisitEntries member, so that MissingGameServices (game/shell/GameServices.h) can name
// each required entry that the install left empty. Both kinds are std::function: fill them with a function or a
// lambda, call them through CallSlot or after a test for emptiness. An optional entry says beside its declaration
// what its emptiness means; a required one is never empty once GameMain has passed its start check.
#pragma once

#include <functional>
#include <type_traits>

namespace Game {

struct RequiredEntryTag {};
struct OptionalEntryTag {};

template <class Signature>
struct Required : std::function<Signature>, RequiredEntryTag {
    using std::function<Signature>::function;
    using std::function<Signature>::operator=;
    Required() = default;
};

template <class Signature>
struct Optional : std::function<Signature>, OptionalEntryTag {
    using std::function<Signature>::function;
    using std::function<Signature>::operator=;
    Optional() = default;
};

template <class Entry>
constexpr bool IsRequiredEntry = std::is_base_of_v<RequiredEntryTag, std::remove_cvref_t<Entry>>;

}  // namespace Game
