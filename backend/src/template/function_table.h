// The engine's 73 functions in registration order, and the bodies of each
// family of them (defined in the functions_*.cc files).
#pragma once

#include <span>

#include "template/function_call.h"

namespace zorv::tmpl {

// A row's min_args must cover the indexes its body reads without looking at the size of args.
// RandIntRange reads indexes 0 and 1, so its row needs at least 2; DrawCount reads index 1 only
// when it is present, so functions built on it can accept 1 or 2.
std::span<const FunctionRow> FunctionTable();

// Identifiers.
base::Result<Value> RandUuidV4(const FunctionCall& call);
// The result has 27 characters and starts with the time in seconds, so a text from a later second
// sorts after an earlier one in byte order.
base::Result<Value> RandKsuid(const FunctionCall& call);
// The result has 26 characters and starts with the time in milliseconds; two made in the same
// millisecond have no defined order, as the rest is random.
base::Result<Value> RandUlid(const FunctionCall& call);

// Time.
base::Result<Value> TimeNowRfc3339(const FunctionCall& call);
base::Result<Value> TimeNowTimestamp(const FunctionCall& call);
base::Result<Value> TimeNowTimestampNano(const FunctionCall& call);
base::Result<Value> TimeNowFormat(const FunctionCall& call);

// Texts.
base::Result<Value> StringToLower(const FunctionCall& call);
base::Result<Value> StringToUpper(const FunctionCall& call);
base::Result<Value> StringBase64Encode(const FunctionCall& call);
base::Result<Value> StringBase64Decode(const FunctionCall& call);
base::Result<Value> StringSlugify(const FunctionCall& call);
base::Result<Value> StringTrimSpace(const FunctionCall& call);
base::Result<Value> StringReplaceAll(const FunctionCall& call);
base::Result<Value> StringTruncate(const FunctionCall& call);
base::Result<Value> StringSubstring(const FunctionCall& call);
base::Result<Value> StringRepeat(const FunctionCall& call);
base::Result<Value> StringSnakeCase(const FunctionCall& call);
base::Result<Value> StringCamelCase(const FunctionCall& call);
base::Result<Value> StringPascalCase(const FunctionCall& call);
base::Result<Value> StringReverse(const FunctionCall& call);

// Random numbers and choices.
base::Result<Value> RandBool(const FunctionCall& call);
// The result is a text, not a number, so NumberArg refuses it when it is passed on to another
// function.
base::Result<Value> RandFloat32(const FunctionCall& call);
// The result stays a 32-bit float, which NumberArg accepts and widens.
base::Result<Value> RandFloat32Range(const FunctionCall& call);
base::Result<Value> RandFloat64(const FunctionCall& call);
base::Result<Value> RandFloat64Range(const FunctionCall& call);
base::Result<Value> RandInt8(const FunctionCall& call);
base::Result<Value> RandInt16(const FunctionCall& call);
base::Result<Value> RandInt32(const FunctionCall& call);
base::Result<Value> RandUintRange(const FunctionCall& call);
base::Result<Value> RandInt64(const FunctionCall& call);
base::Result<Value> RandUint64(const FunctionCall& call);
base::Result<Value> RandIntRange(const FunctionCall& call);
// Returns one of its own arguments, so the kind of the result follows from the argument drawn.
base::Result<Value> RandArg(const FunctionCall& call);
// The result is a list counting up from 0: a count of 3 gives 0, 1, 2.
base::Result<Value> SliceIndex(const FunctionCall& call);

// Random texts.
base::Result<Value> RandStringEmail(const FunctionCall& call);
// The count is a number of emoji, not of bytes; the text in bytes is longer.
base::Result<Value> RandStringEmoji(const FunctionCall& call);
// The single argument read is the exact length; unlike its neighbours built on DrawCount, this one
// takes no upper bound.
base::Result<Value> RandStringBinary(const FunctionCall& call);
base::Result<Value> RandStringAscii(const FunctionCall& call);
base::Result<Value> RandStringAlphanumeric(const FunctionCall& call);
base::Result<Value> RandStringAlphabetic(const FunctionCall& call);
// The result is a text, so leading zeros are kept.
base::Result<Value> RandStringNumeric(const FunctionCall& call);

// Fake data.
base::Result<Value> RandFileExtension(const FunctionCall& call);
base::Result<Value> RandMimeType(const FunctionCall& call);
base::Result<Value> RandFileName(const FunctionCall& call);
base::Result<Value> RandCryptoEtheriumAddress(const FunctionCall& call);
base::Result<Value> RandCryptoBitcoinAddress(const FunctionCall& call);
// The three hash functions share one word list and differ in the digest, which gives 32, 64 and
// 128 hex digits.
base::Result<Value> RandHashMd5(const FunctionCall& call);
base::Result<Value> RandHashSha256(const FunctionCall& call);
base::Result<Value> RandHashSha512(const FunctionCall& call);
base::Result<Value> RandPersonFirstName(const FunctionCall& call);
// Draws from Source::kB, while RandPersonFirstName draws from Source::kA even when it picks from
// the same list.
base::Result<Value> RandPersonFirstNameFemale(const FunctionCall& call);
base::Result<Value> RandPersonFirstNameMale(const FunctionCall& call);
base::Result<Value> RandPersonMiddleName(const FunctionCall& call);
base::Result<Value> RandPersonLastName(const FunctionCall& call);
base::Result<Value> RandPersonGender(const FunctionCall& call);
base::Result<Value> RandPersonGenderAbbr(const FunctionCall& call);
base::Result<Value> RandAddressStreet(const FunctionCall& call);
base::Result<Value> RandAddressHouseNumber(const FunctionCall& call);
// City, post code, country and state are separate draws, so values put together in one template
// need not belong to the same place.
base::Result<Value> RandAddressCity(const FunctionCall& call);
base::Result<Value> RandAddressPostCode(const FunctionCall& call);
base::Result<Value> RandAddressCountry(const FunctionCall& call);
base::Result<Value> RandAddressCountryCode(const FunctionCall& call);
base::Result<Value> RandAddressCountryAbbr(const FunctionCall& call);
base::Result<Value> RandAddressState(const FunctionCall& call);
base::Result<Value> RandIpV4(const FunctionCall& call);
base::Result<Value> RandIpV6(const FunctionCall& call);
base::Result<Value> RandColorName(const FunctionCall& call);
base::Result<Value> RandColorHex(const FunctionCall& call);
base::Result<Value> RandColorRgb(const FunctionCall& call);
base::Result<Value> RandCurrencyCode(const FunctionCall& call);
base::Result<Value> RandCurrencyName(const FunctionCall& call);
// Reads the same two-letter column as RandAddressCountryCode, but draws from Source::kA instead of
// Source::kB.
base::Result<Value> RandCountryCode2(const FunctionCall& call);

}  // namespace zorv::tmpl
