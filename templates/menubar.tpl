<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<title>Menu</title>
%%include%%style.inc%%
<style>body{background:#24416b}nav{display:flex;flex-direction:column;padding:.6rem}nav a{color:#fff;text-decoration:none;padding:.45rem .5rem;border-radius:4px}nav a:hover{background:#35598d}b{color:#fff;padding:.5rem}</style>
</head>
<body>
<nav>
<b>%%product%%</b>
<a target="main" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">Inbox</a>
<a target="main" href="%%action%%?cmd=checknew&amp;utoken=%%utoken%%">Check mail</a>
<a target="main" href="%%action%%?cmd=send&amp;utoken=%%utoken%%">Compose</a>
<a target="main" href="%%action%%?cmd=show&amp;page=folders&amp;utoken=%%utoken%%">Folders</a>
<a target="main" href="%%action%%?cmd=list_waste&amp;utoken=%%utoken%%">Trash</a>
<a target="_top" href="%%action%%?cmd=logout&amp;utoken=%%utoken%%">Sign out</a>
</nav>
</body>
</html>
