// The live pages' loop: a page request to <base>/html is held by the terminal until something
// changes; the answer names the page to show, ending in "/refresh" when the shown page only needs
// its data again (<base>/data).
"use strict";

var Pages = (function () {
    var SUFFIX = ".html";

    // The base URL: the path up to the page's own two folders, e.g. "/displaydialog".
    function base() {
        var parts = location.pathname.split("/");
        return parts.slice(0, parts.length - 2).join("/");
    }

    function current() {
        var path = location.pathname.substring(base().length + 1);
        return path.endsWith(SUFFIX) ? path.substring(0, path.length - SUFFIX.length) : path;
    }

    function pause(ms) {
        return new Promise(function (resolve) { setTimeout(resolve, ms); });
    }

    async function loadData(render) {
        var response = await fetch(base() + "/data?page=" + encodeURIComponent(location.pathname),
                                   { cache: "no-store" });
        if (response.ok)
            render(await response.json());
    }

    // Shows the named page (a path relative to the base URL).
    function show(page) {
        location.href = base() + "/" + page + SUFFIX;
    }

    async function run(render) {
        await loadData(render).catch(function () {});
        for (;;) {
            try {
                var response = await fetch(base() + "/html?page=" + encodeURIComponent(location.pathname),
                                           { cache: "no-store" });
                if (response.status === 200) {
                    var page = (await response.text()).trim();
                    var refresh = page.endsWith("/refresh");
                    if (refresh)
                        page = page.substring(0, page.length - "/refresh".length);
                    if (page !== current()) {
                        show(page);
                        return;
                    }
                    await loadData(render);
                } else if (response.status !== 204) {
                    await pause(1000);
                }
            } catch (e) {
                await pause(1000);
            }
        }
    }

    // Texts from the terminal arrive escaped: they are set as markup only to show the entities.
    function setMarkup(element, text) {
        element.innerHTML = text === undefined ? "" : text;
    }

    return { run: run, show: show, base: base, setMarkup: setMarkup };
})();
