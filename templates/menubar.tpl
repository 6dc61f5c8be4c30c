<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<title>Menu - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main class="menu">
<h1 class="sr">Menu</h1>
<nav aria-label="Main">
<b>Quillpad</b>
<a target="main" id="inbox" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">Inbox</a>
<a target="main" id="checkmail" href="%%action%%?cmd=checknew&amp;utoken=%%utoken%%">Check mail</a>
<a target="main" id="compose" href="%%action%%?cmd=send&amp;utoken=%%utoken%%" accesskey="c">Compose</a>
<a target="main" id="folders" href="%%action%%?cmd=show&amp;page=folders&amp;utoken=%%utoken%%">Folders</a>
<a target="main" id="trash" href="%%action%%?cmd=list_waste&amp;utoken=%%utoken%%">Trash</a>
<a target="main" id="prefs" href="%%action%%?cmd=config&amp;utoken=%%utoken%%">Preferences</a>
<a target="main" id="help" href="%%action%%?cmd=help&amp;utoken=%%utoken%%">Help</a>
<a target="_top" id="logout" href="%%action%%?cmd=logout&amp;utoken=%%utoken%%">Sign out</a>
</nav>
</main>
</body>
</html>
