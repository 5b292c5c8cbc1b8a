// Terminal WMS: the web client starts here.
"use strict";
document.getElementById("app").textContent = "Terminal WMS";
