# cmake -DPAGE=page.html -DOUTPUT=index.html -P make_page.cmake: the live
# panel's page, with the web host's scripts loaded before the page's own
# script, which they serve.
file(READ ${PAGE} page)
string(FIND "${page}" "<script>" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no <script>")
endif()
string(SUBSTRING "${page}" 0 ${at} head)
string(SUBSTRING "${page}" ${at} -1 rest)
file(WRITE ${OUTPUT} "${head}<script src=\"web_host.js\"></script>\n<script src=\"gaugehost.js\"></script>\n${rest}")
