#pragma once
// Character-sequence translators: an abstract translator walks a text and asks at each position how
// many characters a derived class consumes there; the lookup translator answers from a table of
// text pairs, longest key first. T is std::string (bytes) or eUnicodeString (UTF-16 units).
#include "text/unicode_string.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace Text
{
    namespace Detail
    {
        inline int32_t Length(const std::string& t) { return int32_t(t.size()); }
        inline int32_t Length(const eUnicodeString& t) { return t.Length(); }
        inline char At(const std::string& t, int32_t i) { return t[size_t(i)]; }
        inline char16_t At(const eUnicodeString& t, int32_t i) { return t.CharAt(i); }
        inline std::string Sub(const std::string& t, int32_t i, int32_t n) { return t.substr(size_t(i), size_t(n)); }
        inline eUnicodeString Sub(const eUnicodeString& t, int32_t i, int32_t n) { return t.Substring(i, n); }
        inline void Put(std::string& out, char c) { out += c; }
        inline void Put(eUnicodeString& out, char16_t c) { out.Append(c); }
        inline void Put(std::string& out, const std::string& t) { out += t; }
        inline void Put(eUnicodeString& out, const eUnicodeString& t) { out.Append(t); }
        inline void Reserve(std::string& out, int32_t n) { out.reserve(size_t(n)); }
        inline void Reserve(eUnicodeString& out, int32_t n) { out.ClearAndReserve(n); }

        template <typename T>
        struct eByLengthThenContent
        {
            bool operator()(const T& a, const T& b) const
            {
                int32_t la = Length(a), lb = Length(b);
                if (la != lb)
                    return la < lb;
                return a < b;
            }
        };
    }

    template <typename T>
    class eCharSequenceTranslator
    {
    public:
        virtual ~eCharSequenceTranslator() = default;

        virtual void Translate(const T& input, T& out) const
        {
            const int32_t n = Detail::Length(input);
            int32_t pos = 0;
            while (pos < n)
            {
                int32_t used = TranslateAt(input, pos, out);
                if (used == 0)
                {
                    Detail::Put(out, Detail::At(input, pos));
                    used = 1;
                }
                pos += used;
            }
        }

        virtual T Translate(const T& input) const
        {
            T out;
            Detail::Reserve(out, 2 * Detail::Length(input));
            Translate(input, out);
            return out;
        }

        // Appends the translation of the text at index; returns the characters consumed (0: none).
        virtual int32_t TranslateAt(const T& input, int32_t index, T& out) const = 0;
    };

    template <typename T>
    class eLookupTranslator : public eCharSequenceTranslator<T>
    {
    public:
        using eUnit = decltype(Detail::At(std::declval<const T&>(), 0));

        eLookupTranslator() = default;
        template <size_t N>
        eLookupTranslator(const std::pair<T, T> (&table)[N], bool reverse = false)
        {
            Fill(table, N, reverse);
        }

        // Keys must not be empty; a later pair with the same key replaces the earlier one.
        void Fill(const std::pair<T, T>* table, size_t count, bool reverse)
        {
            for (size_t i = 0; i < count; ++i)
            {
                const T& key = reverse ? table[i].second : table[i].first;
                const T& value = reverse ? table[i].first : table[i].second;
                lookup[key] = value;
                prefixes.insert(Detail::At(key, 0));
                shortest = std::min(shortest, Detail::Length(key));
                longest = std::max(longest, Detail::Length(key));
            }
        }
        bool IsEmpty() const { return lookup.empty(); }

        int32_t TranslateAt(const T& input, int32_t index, T& out) const override
        {
            if (!prefixes.count(Detail::At(input, index)))
                return 0;
            int32_t left = Detail::Length(input) - index;
            for (int32_t len = std::min(longest, left); len >= shortest; --len)
            {
                auto it = lookup.find(Detail::Sub(input, index, len));
                if (it != lookup.end())
                {
                    Detail::Put(out, it->second);
                    return len;
                }
            }
            return 0;
        }

    private:
        std::map<T, T, Detail::eByLengthThenContent<T>> lookup;
        std::set<eUnit> prefixes;
        int32_t shortest = INT_MAX;
        int32_t longest = 0;
    };
}
