// Round trip of every declared type across the two sides: a generated fixture of each type
// (every case of every enumeration) written by one side and read by the other. The types are
// checked one .def file per test file, so the heavy instantiations compile in parallel.
#pragma once

#include "core/interface/client/records.h"
#include "core/interface/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tavik::roundtrip {

using ByteVec = std::vector<std::uint8_t>;

// Fills a value of either side from a running seed, field by field, so that the core's and the
// application's fixture of one type are the same value in each side's spelling. Optionals are
// present, sequences hold two elements, enumerations take the case the seed picks; a top-level
// enumeration takes `top_case` (0-based).
class Filler {
public:
    template <class T>
    void fill(T& v, int top_case = -1) {
        if constexpr (std::is_same_v<T, bool>) {
            v = (seed_++ % 2) == 0;
        } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
            v = static_cast<T>(seed_++) + static_cast<T>(0.5);
        } else if constexpr (std::is_integral_v<T>) {
            v = static_cast<T>(seed_++);
        } else if constexpr (std::is_same_v<T, std::string>) {
            v = "s\xC3\xA9" + std::to_string(seed_++);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            v = {static_cast<std::uint8_t>(seed_), static_cast<std::uint8_t>(seed_ + 1)};
            ++seed_;
        } else if constexpr (wire::Record<T>) {
            wire::for_each_field(v, [&](std::string_view, auto& f) { fill(f); return true; });
        } else if constexpr (wire::PlainEnum<T>) {
            const int n = wire::case_count<T>();
            v = static_cast<T>(1 + (top_case >= 0 ? top_case : seed_++ % n));
        } else if constexpr (wire::DataEnum<T>) {
            const int n = T::tavik_case_count_;
            emplace_case(v, top_case >= 0 ? top_case : seed_++ % n,
                         std::make_index_sequence<std::variant_size_v<typename T::Variant>>{});
        } else if constexpr (requires { v.emplace(); }) {
            fill(v.emplace());
        } else {
            v.resize(2);
            for (auto& e : v) {
                if constexpr (std::is_same_v<typename T::value_type, bool>) {
                    bool b = false;
                    fill(b);
                    e = b;
                } else {
                    fill(e);
                }
            }
        }
    }

private:
    template <class T, std::size_t... I>
    void emplace_case(T& v, int index, std::index_sequence<I...>) {
        ((static_cast<int>(I) == index
              ? (fill(v.value.template emplace<I>(std::variant_alternative_t<I, typename T::Variant>{})), 0)
              : 0),
         ...);
    }

    int seed_ = 1;
};

template <class T>
int cases_of() {
    if constexpr (wire::PlainEnum<T>) return wire::case_count<T>();
    else if constexpr (wire::DataEnum<T>) return T::tavik_case_count_;
    else return 1;
}

template <class T>
T fixture(int top_case) {
    T v{};
    Filler().fill(v, top_case);
    return v;
}

template <class C, class A>
void check_type(std::string_view name) {
    SCOPED_TRACE(std::string(name));
    ASSERT_EQ(cases_of<C>(), cases_of<A>());
    for (int c = 0; c < cases_of<C>(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c + 1));
        const C core_value = fixture<C>(c);
        const A app_value = fixture<A>(c);
        auto core_bytes = core::encode_value(core_value);
        ASSERT_TRUE(core_bytes.ok());
        const ByteVec bytes = core_bytes.value();
        // The two sides agree on the layout, and each reads what the other wrote.
        EXPECT_EQ(bind::encodeValue(app_value), bytes);
        auto app_read = bind::decodeValue<A>(bytes);
        ASSERT_TRUE(app_read.ok()) << app_read.error().description();
        EXPECT_EQ(app_read.value(), app_value);
        auto core_read = core::decode_value<C>(bind::encodeValue(app_value));
        ASSERT_TRUE(core_read.ok()) << core_read.error().message;
        EXPECT_EQ(core_read.value(), core_value);
        // Equal values hash alike on both sides.
        EXPECT_EQ(std::hash<C>{}(core_read.value()), std::hash<C>{}(core_value));
        EXPECT_EQ(std::hash<A>{}(app_read.value()), std::hash<A>{}(app_value));
        // Every cut of the buffer fails on both sides; one byte more fails with leftover data.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            const std::span<const std::uint8_t> cut(bytes.data(), n);
            ASSERT_FALSE(core::decode_value<C>(cut).ok()) << "cut at " << n;
            ASSERT_FALSE(bind::decodeValue<A>(cut).ok()) << "cut at " << n;
        }
        ByteVec longer = bytes;
        longer.push_back(0);
        EXPECT_EQ(core::decode_value<C>(longer).error().message, "junk data left in buffer after lifting (count: 1)");
        EXPECT_EQ(bind::decodeValue<A>(longer).error(), bind::BridgeError{bind::BridgeError::incompleteData{}});
        EXPECT_FALSE(core::debug_text(core_value).empty());
        EXPECT_FALSE(bind::description(app_value).empty());
    }
}

}  // namespace tavik::roundtrip

// Expands to one check per type declared in the .def file included after it; counts them in
// `types`.
#define RECORD(C, A) ::tavik::roundtrip::check_type<::tavik::core::C, ::tavik::bind::A>(#C); ++types;
#define FIELD(c, a, ...)
#define END_RECORD
#define ENUM(C, A) RECORD(C, A)
#define VALUE(tag, c, a)
#define END_ENUM
#define VARIANT(C, A) RECORD(C, A)
#define CASE(tag, c, a)
#define END_CASE
#define END_VARIANT
