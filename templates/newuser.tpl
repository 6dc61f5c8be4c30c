<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%%product%% - Welcome</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1>Welcome, %%user%%</h1>
<p class="msg info" id="welcome">Your mailbox is ready. New mail is collected from %%pop_name0%% when you open your inbox.</p>
<p>Replies to your messages go to <b id="reply">%%dflt_reply%%</b>. You can change this, your name and your signature in the preferences.</p>
<p><a id="inbox" href="%%action%%?cmd=list&amp;utoken=%%utoken%%">Open your inbox</a></p>
<p><a id="prefs" href="%%action%%?cmd=config&amp;utoken=%%utoken%%">Preferences</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
