/*
 * Maps the name of an HTML character reference to its Unicode code point. Two tables hold names
 * whose code points run in sequence, so the position alone gives the character; a third pairs each
 * remaining name with its value. MakeTable merges all three into one hash map, which NamedEntity
 * builds on its first call and from then on only reads. Names match exactly, including case, and
 * an unknown name gives nullopt.
 */
#include "lib/search/detail/entities.h"

#include <array>
#include <string>
#include <unordered_map>

namespace search::detail {
namespace {

// U+00A0 to U+00FF in order.
constexpr std::array<std::string_view, 96> kLatin1 = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

// The Greek capitals from U+0391 and small letters from U+03B1, in order;
// U+03A2 is no capital, its small letter is final sigma ("sigmaf").
constexpr std::array<std::string_view, 25> kGreek = {
    "Alpha", "Beta",   "Gamma",   "Delta", "Epsilon", "Zeta",    "Eta",  "Theta", "Iota",
    "Kappa", "Lambda", "Mu",      "Nu",    "Xi",      "Omicron", "Pi",   "Rho",   "",
    "Sigma", "Tau",    "Upsilon", "Phi",   "Chi",     "Psi",     "Omega"};

// One name with its code point, for characters that no run of consecutive values covers.
struct Named {
  std::string_view name;
  char32_t ch;
};
// The order here carries no meaning, since each entry states its own value; a new name can go
// anywhere.
constexpr Named kOthers[] = {
    {"quot", 0x22},     {"amp", 0x26},      {"apos", 0x27},      {"lt", 0x3C},        {"gt", 0x3E},
    {"OElig", 0x152},   {"oelig", 0x153},   {"Scaron", 0x160},   {"scaron", 0x161},   {"Yuml", 0x178},
    {"fnof", 0x192},    {"circ", 0x2C6},    {"tilde", 0x2DC},    {"thetasym", 0x3D1}, {"upsih", 0x3D2},
    {"piv", 0x3D6},     {"ensp", 0x2002},   {"emsp", 0x2003},    {"thinsp", 0x2009},  {"zwnj", 0x200C},
    {"zwj", 0x200D},    {"lrm", 0x200E},    {"rlm", 0x200F},     {"ndash", 0x2013},   {"mdash", 0x2014},
    {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},   {"ldquo", 0x201C},   {"rdquo", 0x201D},
    {"bdquo", 0x201E},  {"dagger", 0x2020}, {"Dagger", 0x2021},  {"bull", 0x2022},    {"hellip", 0x2026},
    {"permil", 0x2030}, {"prime", 0x2032},  {"Prime", 0x2033},   {"lsaquo", 0x2039},  {"rsaquo", 0x203A},
    {"oline", 0x203E},  {"frasl", 0x2044},  {"euro", 0x20AC},    {"image", 0x2111},   {"weierp", 0x2118},
    {"real", 0x211C},   {"trade", 0x2122},  {"alefsym", 0x2135}, {"larr", 0x2190},    {"uarr", 0x2191},
    {"rarr", 0x2192},   {"darr", 0x2193},   {"harr", 0x2194},    {"crarr", 0x21B5},   {"lArr", 0x21D0},
    {"uArr", 0x21D1},   {"rArr", 0x21D2},   {"dArr", 0x21D3},    {"hArr", 0x21D4},    {"forall", 0x2200},
    {"part", 0x2202},   {"exist", 0x2203},  {"empty", 0x2205},   {"nabla", 0x2207},   {"isin", 0x2208},
    {"notin", 0x2209},  {"ni", 0x220B},     {"prod", 0x220F},    {"sum", 0x2211},     {"minus", 0x2212},
    {"lowast", 0x2217}, {"radic", 0x221A},  {"prop", 0x221D},    {"infin", 0x221E},   {"ang", 0x2220},
    {"and", 0x2227},    {"or", 0x2228},     {"cap", 0x2229},     {"cup", 0x222A},     {"int", 0x222B},
    {"there4", 0x2234}, {"sim", 0x223C},    {"cong", 0x2245},    {"asymp", 0x2248},   {"ne", 0x2260},
    {"equiv", 0x2261},  {"le", 0x2264},     {"ge", 0x2265},      {"sub", 0x2282},     {"sup", 0x2283},
    {"nsub", 0x2284},   {"sube", 0x2286},   {"supe", 0x2287},    {"oplus", 0x2295},   {"otimes", 0x2297},
    {"perp", 0x22A5},   {"sdot", 0x22C5},   {"lceil", 0x2308},   {"rceil", 0x2309},   {"lfloor", 0x230A},
    {"rfloor", 0x230B}, {"lang", 0x2329},   {"rang", 0x232A},    {"loz", 0x25CA},     {"spades", 0x2660},
    {"clubs", 0x2663},  {"hearts", 0x2665}, {"diams", 0x2666},
};

// Copies the names into owned string keys. Because emplace keeps an entry that is already there, a
// name repeated in a later table would be ignored without notice.
std::unordered_map<std::string, char32_t> MakeTable() {
  std::unordered_map<std::string, char32_t> table;
  // The index is the offset from U+00A0: "copy" at 9 gives U+00A9, "eacute" at 73 gives U+00E9.
  // Inserting or dropping a name would shift every one after it.
  for (std::size_t i = 0; i < kLatin1.size(); ++i) table.emplace(kLatin1[i], static_cast<char32_t>(0xA0 + i));
  for (std::size_t i = 0; i < kGreek.size(); ++i) {
    // The gap at index 17 gets no entry but still uses up its number, so "Sigma" at 18 lands on
    // U+03A3 and "sigma" on U+03C3.
    if (kGreek[i].empty()) continue;
    std::string small(kGreek[i]);
    // Only the first letter changes case, by ASCII arithmetic: "Omega" becomes "omega".
    small[0] = static_cast<char>(small[0] - 'A' + 'a');
    table.emplace(kGreek[i], static_cast<char32_t>(0x391 + i));
    table.emplace(small, static_cast<char32_t>(0x3B1 + i));
  }
  // Fills by hand the small-letter position the loop skipped: 0x3B1 + 17 = 0x3C2.
  table.emplace("sigmaf", 0x3C2);
  for (const Named& n : kOthers) table.emplace(n.name, n.ch);
  return table;
}

}  // namespace

// Expects the bare name: with "&" or ";" left on, or for a numeric reference such as "#233", the
// lookup finds nothing.
std::optional<char32_t> NamedEntity(std::string_view name) {
  // Initialization of a local static runs once even when threads race to the first call, and the
  // const map needs no lock afterwards.
  static const std::unordered_map<std::string, char32_t> table = MakeTable();
  // The map's find takes its key type, so the view is copied into a string for each lookup.
  const auto it = table.find(std::string(name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace search::detail
