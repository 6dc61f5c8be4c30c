<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Quillpad - Welcome</title>
%%include%%style.inc%%
</head>
<body>
<main>
<h1>Welcome, %%user%%</h1>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<p class="msg info" id="welcome">Your mailbox is ready. New mail is collected from %%pop_name0%% when you open your inbox.</p>
<p>Replies to your messages go to <b id="reply">%%dflt_reply%%</b>. You can change this, your name and your signature now or later in the preferences.</p>
<form method="post" action="%%action%%" id="newuserform" autocomplete="off">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<label for="real_name">Your name</label>
<input type="text" id="real_name" name="real_name" maxlength="511" value="%%real_name%%">
<label for="dflt_reply">Replies go to</label>
<input type="text" id="dflt_reply" name="dflt_reply" maxlength="511" value="%%dflt_reply%%">
<button type="submit" id="saveconfig" name="saveconfig" value="1">Save and open the inbox</button>
</form>
<p><a id="inbox" href="%%action%%?cmd=list&amp;utoken=%%utoken%%">Open your inbox</a></p>
<p><a id="prefs" href="%%action%%?cmd=config&amp;utoken=%%utoken%%">All preferences</a></p>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
