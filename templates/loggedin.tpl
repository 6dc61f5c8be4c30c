<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%%product%% - Signed in</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1 id="loggedin">You are signed in</h1>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<p>Signed in as <b id="who">%%user_name%%</b>.</p>
<p><a id="inbox" href="%%action%%?cmd=list&amp;utoken=%%utoken%%">Open your inbox</a></p>
<p><a id="logout" href="%%action%%?cmd=logout&amp;utoken=%%utoken%%">Sign out</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
