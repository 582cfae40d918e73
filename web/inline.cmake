# Makes the page in one file: index.html with style.css and app.js written into it, and the
# worker's code (the core with its WebAssembly, then worker.js) in a block of text that app.js
# starts the worker from. cmake -DSOURCE=web -DCORE=ruskod-core-inline.js -DOUTPUT=ruskod.html -P inline.cmake

# Text inside <script>: "</script" would end the element and "<!--" change how it is read; in
# JavaScript, "<\/" and "<\!" mean the same as "</" and "<!" wherever they may stand.
function(script_text file result)
  file(READ ${file} text)
  string(REPLACE "</script" "<\\/script" text "${text}")
  string(REPLACE "<!--" "<\\!--" text "${text}")
  set(${result} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${SOURCE}/index.html page)
file(READ ${SOURCE}/style.css style)
script_text(${SOURCE}/app.js app)
script_text(${CORE} core)
script_text(${SOURCE}/worker.js worker)
foreach(marker [[<link rel="stylesheet" href="style.css">]] [[<script src="app.js"></script>]])
  string(FIND "${page}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "index.html has no ${marker}")
  endif()
endforeach()
string(REPLACE [[<link rel="stylesheet" href="style.css">]] "<style>\n${style}</style>" page "${page}")
string(REPLACE [[<script src="app.js"></script>]]
  "<script type=\"text/plain\" id=\"ruskod-worker\">\n${core}\n${worker}</script>\n<script>\n${app}</script>"
  page "${page}")
file(WRITE ${OUTPUT} "${page}")
