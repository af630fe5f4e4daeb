// The little reflection the record declarations give their types, and the helpers that walk it.
//
// A record (and each case of an enumeration with payload) carries, in its own body:
//   tavik_name_            its name on this side
//   tavik_field_(Idx<i>)   for i in [0, tavik_field_count_): a Field naming member i
// An enumeration with payload carries tavik_name_, tavik_case_(Idx<tag>) for tags 1..N and a
// `value` of type Variant (a std::variant of the case structs in tag order). A plain enumeration
// is an enum class whose enumerators are their tags, with an ADL-found
// `tavik_enum_info(const E*)` giving its name and case names.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tavik::wire {

template <int K>
struct Idx {};

// Member `M` of a record, under the name `name`.
template <auto M>
struct Field {
    std::string_view name;
    static constexpr auto member = M;
};

struct EnumCase {
    std::int32_t tag;
    std::string_view name;
};

template <std::size_t N>
struct EnumInfo {
    std::string_view name;
    std::array<EnumCase, N> cases;
};

template <std::size_t N>
constexpr EnumInfo<N> enum_info(std::string_view name, std::array<EnumCase, N> cases) {
    return {name, cases};
}

// A name that is a C++ keyword is declared with a trailing underscore; renderings drop it.
constexpr std::string_view display_name(std::string_view name) {
    if (!name.empty() && name.back() == '_') name.remove_suffix(1);
    return name;
}

template <class T>
concept Record = requires {
    { T::tavik_field_count_ } -> std::convertible_to<int>;
    T::tavik_name_;
};

template <class T>
concept DataEnum = requires {
    typename T::Variant;
    { T::tavik_case_count_ } -> std::convertible_to<int>;
};

template <class T>
concept PlainEnum = std::is_enum_v<T> && requires { tavik_enum_info(static_cast<const T*>(nullptr)); };

template <PlainEnum E>
constexpr auto info_of() { return tavik_enum_info(static_cast<const E*>(nullptr)); }

template <class E>
    requires PlainEnum<E> || DataEnum<E>
constexpr std::string_view type_name() {
    if constexpr (PlainEnum<E>) return info_of<E>().name;
    else return E::tavik_name_;
}

template <PlainEnum E>
constexpr std::string_view case_name(E e) {
    const auto tag = static_cast<std::int32_t>(e);
    for (const auto& c : info_of<E>().cases)
        if (c.tag == tag) return c.name;
    return {};
}

template <PlainEnum E>
constexpr std::int32_t case_count() { return static_cast<std::int32_t>(info_of<E>().cases.size()); }

// Tags must be 1..N in order: the wire has no other numbering.
template <PlainEnum E>
constexpr bool tags_dense() {
    const auto info = info_of<E>();
    for (std::size_t i = 0; i < info.cases.size(); ++i)
        if (info.cases[i].tag != static_cast<std::int32_t>(i + 1)) return false;
    return true;
}

// The same check for an enumeration with payload, whose case list comes from its declaration.
template <class E>
constexpr bool variant_tags_dense() {
    if constexpr (requires { tavik_variant_info(static_cast<const E*>(nullptr)); }) {
        const auto info = tavik_variant_info(static_cast<const E*>(nullptr));
        if (info.cases.size() != static_cast<std::size_t>(E::tavik_case_count_)) return false;
        for (std::size_t i = 0; i < info.cases.size(); ++i)
            if (info.cases[i].tag != static_cast<std::int32_t>(i + 1)) return false;
    }
    return true;
}

// Calls f(name, member) for every field in order; stops at the first f that returns false.
template <class T, class F>
    requires Record<std::remove_const_t<T>>
constexpr bool for_each_field(T& obj, F&& f) {
    using R = std::remove_const_t<T>;
    if constexpr (R::tavik_field_count_ == 0) return true;
    else return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (f(R::tavik_field_(Idx<static_cast<int>(I)>{}).name,
                  obj.*(decltype(R::tavik_field_(Idx<static_cast<int>(I)>{}))::member)) && ...);
    }(std::make_index_sequence<static_cast<std::size_t>(R::tavik_field_count_)>{});
}

namespace detail {

template <template <int, class> class Probe, int K = 1>
constexpr int count_cases() {
    if constexpr (Probe<K, void>::value) return count_cases<Probe, K + 1>();
    else return K - 1;
}

template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

template <class K, class S>
concept CaseOf = requires { typename S::Variant; } && is_alternative<std::decay_t<K>, typename S::Variant>::value;

}  // namespace detail

}  // namespace tavik::wire
