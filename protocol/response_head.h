// The status line and header lines at the start of an answer, read from bytes as they arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace protocol {

// Header names are the same whatever their letter case.
bool sameName(std::string_view a, std::string_view b);
// Decimal digits and nothing else, within 63 bits.
bool readNumber(std::string_view text, std::uint64_t& value);

class ResponseHead {
 public:
  // The head, blank line included, must end within this many bytes.
  static constexpr std::size_t kMaxBytes = 65536;
  // Longest entity tag or Content-Length value kept; a longer one counts as missing, since a
  // cut value would name something the server never sent.
  static constexpr std::size_t kMaxValue = 2047;

  // Ready for the first byte of a new answer.
  void reset();

  // Takes the next bytes of the answer and returns how many of them belong to the head; the
  // rest are body. Interim 1xx heads are passed over and count as head.
  std::size_t feed(const char* data, std::size_t size);

  // The blank line that ends the final head has arrived.
  bool complete() const { return complete_; }
  // kMaxBytes went by without that blank line: the head can never complete.
  bool overflowed() const { return overflowed_; }
  // Bytes of the head so far: once complete, where the body begins.
  std::size_t length() const { return consumed_ + text_.size(); }
  // The status code of a complete head; 0 when its first line is not an HTTP status line.
  int status() const { return complete_ ? status_ : 0; }
  bool successful() const { return status() >= 200 && status() <= 299; }
  // Whether an answer with this head carries a body after it, for a request that asked for
  // one (the answer to a HEAD never does).
  bool hasBody() const;

  // The value of the first header line with this name, whatever the letter case of either,
  // without the blanks around it. False when the head is not complete, has no such line, or
  // the value holds a line end or a NUL.
  bool value(std::string_view name, std::string_view& result) const;
  // How the ETag line reads as a strong entity tag, which only Taken puts (without its
  // quotes) in `tag`.
  enum class TagReading {
    Taken,
    Missing,           // no ETag line, or one holding a line end or a NUL
    Weak,              // "W/" in front: it may stay the same while the bytes change
    NotQuoted,         // not in double quotes, or nothing between them
    TooLong,           // more than kMaxValue characters between the quotes
    ControlCharacter,  // a control character between them (a tag goes to a file and the
                       // terminal as it is)
  };
  TagReading readEntityTag(std::string& tag) const;
  // A strong entity tag without its quotes; false for anything that does not read as Taken.
  bool entityTag(std::string& tag) const { return readEntityTag(tag) == TagReading::Taken; }
  // Read the way atoi reads (blanks, sign, digits up to the first other character), but
  // refusing what no size can be: negative, past 63 bits, a value over kMaxValue characters,
  // or several lines that disagree.
  bool contentLength(std::uint64_t& size) const;

 private:
  void parseStatusLine();

  std::string text_;          // the current head's bytes
  std::size_t consumed_ = 0;  // bytes of interim heads before it
  int status_ = 0;
  bool complete_ = false;
  bool overflowed_ = false;
};

}  // namespace protocol
