// Reading the numbers, times and identifiers the decoders hand over as encoded, once, as a certificate tool
// prints them; and the rest of the refusal rule facts.h states.
#ifndef PEMFIELDS_WRITER_READING_H_
#define PEMFIELDS_WRITER_READING_H_

#include <string>
#include <string_view>

#include "writer/facts.h"

namespace pemfields::writer {

// An INTEGER: its sign, and its magnitude big-endian without leading zero
// bytes (empty for zero).
struct Integer {
  bool negative = false;
  std::string magnitude;
};

// INTEGER content octets read; throws DecodeError when empty or padded.
Integer ReadInteger(std::string_view content);

// An integer in decimal, "-" before a negative one, however long.
std::string Decimal(const Integer& integer);

// A moment in UTC.
struct Time {
  int year = 0;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A UTCTime (years 1950 to 2049) or GeneralizedTime read and moved to UTC:
// the seconds may be left out, a GeneralizedTime may carry a fraction of a
// second (dropped), an offset is at most 12 hours and may not move the
// time out of the years 1900 to 9999. Throws DecodeError for anything else.
Time ReadTime(const EncodedTime& time);

// OBJECT IDENTIFIER content octets as a dotted identifier ("2.5.4.3"); the
// first two arcs split from the first number as 0, 1 or 2 and the rest, so
// a large first number is 2.N. Throws DecodeError when malformed.
std::string ReadIdentifier(std::string_view content);

// Throws DecodeError for the first fact that breaks the rule facts.h
// states; the platform decoders check the structure, this the contents.
void RequireReadable(const Facts& facts);

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_READING_H_
