# cmake -DPAGE=page.html -DOUTPUT=FILE.html [-DINLINE=a.js|b.js] -P make_page.cmake
#
# The live panel's page with the web host's scripts before the page's own
# script, which they serve: loaded from beside the page, or with INLINE
# (the scripts' files, in order, separated by |) put inside it.
file(READ ${PAGE} page)
string(FIND "${page}" "<script>" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no <script>")
endif()
string(SUBSTRING "${page}" 0 ${at} head)
string(SUBSTRING "${page}" ${at} -1 rest)
if(NOT INLINE)
  file(WRITE ${OUTPUT} "${head}<script src=\"web_host.js\"></script>\n<script src=\"gaugehost.js\"></script>\n${rest}")
  return()
endif()
string(REPLACE "|" ";" scripts "${INLINE}")
set(inlined "")
foreach(script IN LISTS scripts)
  file(READ ${script} text)
  string(FIND "${text}" "</script" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${script} holds \"</script\": it cannot be put inside the page")
  endif()
  string(APPEND inlined "<script>\n${text}\n</script>\n")
endforeach()
file(WRITE ${OUTPUT} "${head}${inlined}${rest}")
