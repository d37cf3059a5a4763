// Fuzz harness of the streaming XML readers: the same bytes fed whole and in pieces of the size the
// input's first byte chooses must give the same result (or both be refused with
// std::invalid_argument); a difference aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

namespace fuzzsupport {

// Feeds bytes to parser.parse(data, length, isFinal) in pieces of pieceSize, then the final call;
// the result of resultOf(parser), or none when the parser refused the input.
template <typename Parser, typename ResultOf>
auto parseInPieces(const char* bytes, size_t size, size_t pieceSize, ResultOf resultOf)
    -> std::optional<decltype(resultOf(std::declval<Parser&>()))> {
    Parser parser;
    try {
        for (size_t at = 0; at < size; at += pieceSize) {
            const size_t length = size - at < pieceSize ? size - at : pieceSize;
            parser.parse(bytes + at, static_cast<int>(length), false);
        }
        parser.parse("", 0, true);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    return resultOf(parser);
}

// Parses the input (after its first byte, which chooses the piece size) whole and in pieces and
// aborts when the two differ; the whole input's result.
template <typename Parser, typename ResultOf>
auto checkWholeAgainstPieces(const uint8_t* data, size_t size, ResultOf resultOf)
    -> decltype(parseInPieces<Parser>(nullptr, 0, 1, resultOf)) {
    if (size == 0)
        return std::nullopt;
    const size_t pieceSize = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    auto whole = parseInPieces<Parser>(bytes, size - 1, size, resultOf);
    if (whole != parseInPieces<Parser>(bytes, size - 1, pieceSize, resultOf))
        std::abort();
    return whole;
}

} // namespace fuzzsupport
