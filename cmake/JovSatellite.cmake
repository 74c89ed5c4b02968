# Writes one language satellite: the stamp line, then the source's "id=text" lines.
# cmake -DSOURCE=<data/lang/X.ABC.txt> -DOUTPUT=<bin/X.ABC> -DSTAMP=<8 hex digits> -P JovSatellite.cmake
if(NOT SOURCE OR NOT OUTPUT OR NOT STAMP MATCHES "^[0-9A-F]+$")
  message(FATAL_ERROR "JovSatellite.cmake needs SOURCE, OUTPUT and STAMP")
endif()
file(READ ${SOURCE} content)
# The stamp belongs to the program; a source cannot bring its own.
if(content MATCHES "(^|\n)[ \t]*QDLANGCRC32[ \t]*=")
  message(FATAL_ERROR "${SOURCE}: QDLANGCRC32 is set by the build, not by the source")
endif()
file(WRITE ${OUTPUT}.tmp "QDLANGCRC32=${STAMP}\n${content}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
