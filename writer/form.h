// Forming a listing from facts: every rule that decides a byte of a listing, with no library beneath it.
#ifndef PEMFIELDS_WRITER_FORM_H_
#define PEMFIELDS_WRITER_FORM_H_

#include <string>
#include <string_view>

#include "writer/facts.h"

namespace pemfields::writer {

// The listing of one object: its lines, then its PEM block.
std::string FormListing(const Facts& facts);

// The lines alone, each ended by LF: lines 0 to 12 hold every value where
// the plug-in reads it, then the subject as the object orders it.
std::string FormLines(const Facts& facts);

// The object's bytes as a PEM block under the label of its kind
// ("CERTIFICATE", "TRUSTED CERTIFICATE", "CERTIFICATE REQUEST"), 64
// characters a line.
std::string FormBlock(const Facts& facts);

// The serial number's line when its bytes stand on the next one: the
// prefix without its last blank, and " (Negative)" for a negative number.
std::string SerialHeading(bool negative);

// An attribute's value as UTF-8: UTF8, BMP and Universal strings decoded
// (each ill-formed unit as U+FFFD), the 8-bit kinds read as Latin-1, any
// other kind as "#" and its bytes in hex.
std::string ValueText(const Attribute& attribute);

// The name a certificate tool prints for an algorithm identifier; the
// dotted identifier itself when the table lacks it.
std::string AlgorithmName(std::string_view dotted);

// A name on one line, in the order the object holds it: "C=AA, O=Example,
// CN=host", components of one multi-valued part joined by " + ", values
// escaped as RFC 4514 asks and control bytes as \XX.
std::string OneLineName(const Name& name);

// The subject as the plug-in's keys read it: "C=..., SP=..., L=..., O=...,
// OU=..., T=..., CN=.../Email=...".
std::string KeyedSubject(const Name& name);

}  // namespace pemfields::writer

#endif  // PEMFIELDS_WRITER_FORM_H_
