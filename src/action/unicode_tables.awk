# Turns Unicode's own data into the tables of unicode_tables.hpp: the full
# upper-case mapping (SpecialCasing's unconditional rules over UnicodeData's
# simple mapping) and the White_Space ranges.
#   awk -v out=FILE -f unicode_tables.awk SpecialCasing.txt PropList.txt UnicodeData.txt
function trim(s) {
  gsub(/^[ \t]+|[ \t]+$/, "", s)
  return s
}
function hex_list(codes,    n, parts, i, s) {
  n = split(codes, parts, " ")
  if (n > 3) {
    print "unicode_tables.awk: more than three code points for " codes > "/dev/stderr"
    exit 1
  }
  s = ""
  for (i = 1; i <= n; i++) s = s (i > 1 ? ", " : "") "0x" parts[i]
  return s
}
BEGIN {
  FS = ";"
  if (out == "") {
    print "unicode_tables.awk: set out=FILE" > "/dev/stderr"
    exit 1
  }
}
FNR == 1 { file++ }
{ sub(/#.*/, "") }
file == 1 {
  # A fifth field is a condition list (Final_Sigma, a language): not unconditional.
  if (NF < 4 || trim($5) != "") next
  special[trim($1)] = trim($4)
  next
}
file == 2 {
  if (NF < 2 || trim($2) != "White_Space") next
  range = trim($1)
  if (index(range, "..") > 0) {
    split(range, ends, /\.\./)
    spaces[++space_count] = "{0x" ends[1] ", 0x" ends[2] "}"
  } else {
    spaces[++space_count] = "{0x" range ", 0x" range "}"
  }
  next
}
file == 3 {
  code = $1
  upper = (code in special) ? special[code] : $13
  if (upper == "" || upper == code) next
  uppers[++upper_count] = "{0x" code ", {" hex_list(upper) "}}"
}
END {
  if (upper_count == 0 || space_count == 0) {
    print "unicode_tables.awk: no data read" > "/dev/stderr"
    exit 1
  }
  print "// Generated at build time from Unicode's data files; not edited by hand." > out
  print "#pragma once" > out
  print "" > out
  print "namespace kronvel::unicode {" > out
  print "" > out
  print "struct UpperMapping {" > out
  print "  char32_t code;" > out
  print "  char32_t upper[3];  // unused places are 0" > out
  print "};" > out
  print "// Sorted by code." > out
  print "inline constexpr UpperMapping UPPER_CASE[] = {" > out
  for (i = 1; i <= upper_count; i++) print "    " uppers[i] "," > out
  print "};" > out
  print "" > out
  print "struct CodeRange {" > out
  print "  char32_t first, last;" > out
  print "};" > out
  print "inline constexpr CodeRange WHITE_SPACE[] = {" > out
  for (i = 1; i <= space_count; i++) print "    " spaces[i] "," > out
  print "};" > out
  print "" > out
  print "}  // namespace kronvel::unicode" > out
}
