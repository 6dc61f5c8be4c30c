<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>%%h_subject_raw%% - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<a class="skip" href="#body">Skip to the message</a>
<main id="loggedin">
<header class="bar">
<a class="brand" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">Quillpad</a>
<nav>
<a id="inbox" href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=%%fld%%">Back to folder</a>
<a id="compose" href="%%action%%?cmd=send&amp;utoken=%%utoken%%" accesskey="c">Compose</a>
<a id="logout" href="%%action%%?cmd=logout&amp;utoken=%%utoken%%">Sign out</a>
</nav>
</header>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
<div class="mnav" id="actions">
<a class="btn" id="reply" href="%%b_reply%%" accesskey="r">Reply</a>
<a class="btn light" id="replyall" href="%%b_replyall%%">Reply all</a>
<a class="btn light" id="forward" href="%%b_forward_edit%%">Forward</a>
<span class="sp"></span>
%%ifdef%%b_prev%%<a class="btn light" id="prev" href="%%b_prev%%" accesskey="p">&#8249; Newer</a>%%endif%%
%%ifdef%%b_next%%<a class="btn light" id="next" href="%%b_next%%" accesskey="n">Older &#8250;</a>%%endif%%
<a class="btn light" id="raw" href="%%b_raw%%">Source</a>
<form method="post" action="%%action%%" class="inl">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="item" value="%%item%%">
<input type="hidden" name="fld" value="%%fld%%">
%%ifdef%%is_trash%%<details class="confirm"><summary id="delask" accesskey="d">Delete for good&hellip;</summary><button type="submit" class="danger" id="delete" name="delitem" value="Delete">Yes, delete it for good</button></details>%%else%%<button type="submit" class="danger" id="delete" name="delitem" value="Delete" accesskey="d">Delete</button>%%endif%%
</form>
</div>
<div class="mhead" id="headers">
<h1 id="subject">%%h_subject_raw%%</h1>
<dl>
<dt>From</dt><dd id="from">%%h_from%%</dd>
<dt>Date</dt><dd id="date">%%h_date%%</dd>
%%ifdef%%h_to%%<dt>To</dt><dd id="to">%%h_to%%</dd>%%endif%%
%%ifdef%%h_cc%%<dt>Cc</dt><dd id="cc">%%h_cc%%</dd>%%endif%%
%%ifdef%%attachments%%<dt>Files</dt><dd id="attachments">%%attachments%%</dd>%%endif%%
</dl>
</div>
%%ifdef%%b_child_accept%%<p class="msg info" id="held">This message waits for your approval: <a href="%%b_child_accept%%">accept</a> or <a href="%%b_child_reject%%">reject</a>.</p>%%endif%%
<div class="mbody" id="body">
%%show_item%%
</div>
%%ifdef%%b_remote%%<p class="msg info" id="remote">%%remote_blocked%% remote image(s) were not loaded. <a id="showremote" href="%%b_remote%%">Load them for this message</a></p>%%endif%%
%%ifdef%%b_more%%<p class="pager" id="more"><a id="nextpart" href="%%b_more%%">Show more of this message &#8250;</a></p>%%endif%%
<p class="foot">%%product%%</p>
</main>
</body>
</html>
