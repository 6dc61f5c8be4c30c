<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Preferences - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Preferences</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
<form method="post" action="%%action%%" class="prefs" id="configform" autocomplete="off">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<input type="hidden" name="must_lock" value="1">
<input type="hidden" name="fld" value="%%fld%%">

<fieldset id="identity"><legend>You</legend>
<div class="grid">
<label>Your name %%ifdef%%noedit_real_name%%<input type="text" id="real_name" value="%%real_name%%" disabled>%%else%%<input type="text" id="real_name" name="real_name" maxlength="511" value="%%real_name%%">%%endif%%</label>
<label>Replies go to %%ifdef%%noedit_reply_to%%<input type="text" id="dflt_reply" value="%%dflt_reply%%" disabled>%%else%%<input type="text" id="dflt_reply" name="dflt_reply" maxlength="511" value="%%dflt_reply%%">%%endif%%</label>
</div>
<label for="sig">Signature</label>
<textarea id="sig" name="sig" maxlength="3999">%%sig%%</textarea>
</fieldset>

<fieldset id="lists"><legend>Message lists</legend>
<div class="grid">
<label>Messages a page <input type="number" min="0" id="page_size" name="page_size" value="%%page_size%%"></label>
<label>Messages a page on a telephone <input type="number" min="0" id="wml_page_size" name="wml_page_size" value="%%wml_page_size%%"></label>
<label>Refresh the inbox every <input type="number" min="0" id="refresh" name="refresh" value="%%refresh%%"> seconds</label>
<label>Sort by <select id="sort_on" name="sort_on">
<option value="arrival">arrival</option>
<option value="datetime" %%ifequal%%sort_on%%datetime%%selected%%endif%%>date, oldest first</option>
<option value="-datetime" %%ifequal%%sort_on%%-datetime%%selected%%endif%%>date, newest first</option>
<option value="from:" %%ifequal%%sort_on%%from:%%selected%%endif%%>sender</option>
<option value="subject:" %%ifequal%%sort_on%%subject:%%selected%%endif%%>subject</option>
<option value="-bytes:" %%ifequal%%sort_on%%-bytes:%%selected%%endif%%>size, largest first</option>
</select></label>
<label>Template set <input type="number" min="0" max="29" id="tpl_set" name="tpl_set" value="%%tpl_set%%"></label>
</div>
<div class="checks">
<label><input type="checkbox" id="popall" name="popall"%%ifequal%%popall%%checked%% checked%%endif%%> Collect from all my accounts at once</label>
<label><input type="checkbox" id="nosortpick" name="nosortpick"%%ifequal%%nosortpick%%checked%% checked%%endif%%> Keep address pick lists in book order</label>
<label><input type="checkbox" id="nosortaddr" name="nosortaddr"%%ifequal%%nosortaddr%%checked%% checked%%endif%%> Keep address books in the order written</label>
<label><input type="checkbox" id="wysiwyg" name="wysiwyg"%%ifequal%%wysiwyg%%checked%% checked%%endif%%> Write messages with formatting</label>
<input type="hidden" name="setcookie" value="off">
<label><input type="checkbox" id="set_cookie" name="set_cookie"%%ifequal%%cookie_set%%checked%% checked%%endif%%> Remember me on this computer</label>
</div>
</fieldset>

<fieldset id="limits"><legend>Collecting mail</legend>
<div class="grid">
<label>Largest message to download <input type="number" min="0" id="max_download_kbytes" name="max_download_kbytes" value="%%max_download_kbytes%%"> KB</label>
<label>Messages to download at a time <input type="number" min="0" id="max_download_msgs" name="max_download_msgs" value="%%max_download_msgs%%"></label>
</div>
<div class="wide"><table id="accounts">
<tr><th scope="col">#</th><th>POP3 server</th><th>User name</th><th>Password</th><th>Port</th><th>Reply address</th><th>Delete after download</th></tr>
<tr><td>1</td><td><input type="text" id="pop_name0" name="pop_name0" aria-label="Account 1 server" value="%%pop_name0%%"></td><td><input type="text" id="pop_user0" name="pop_user0" aria-label="Account 1 user name" value="%%pop_user0%%"></td><td><input type="password" id="pop_pass0" name="pop_pass0" aria-label="Account 1 password" value="%%pop_pass0%%"></td><td><input type="text" id="pop_port0" name="pop_port0" aria-label="Account 1 port" size="5" value="%%pop_port0%%"></td><td><input type="text" id="pop_reply0" name="pop_reply0" aria-label="Account 1 reply address" value="%%pop_reply0%%"></td><td><label class="tap"><input type="checkbox" id="pop_del0" name="pop_del0" aria-label="Account 1 delete after download"%%ifequal%%pop_del0%%checked%% checked%%endif%%></label></td></tr>
<tr><td>2</td><td><input type="text" id="pop_name1" name="pop_name1" aria-label="Account 2 server" value="%%pop_name1%%"></td><td><input type="text" id="pop_user1" name="pop_user1" aria-label="Account 2 user name" value="%%pop_user1%%"></td><td><input type="password" id="pop_pass1" name="pop_pass1" aria-label="Account 2 password" value="%%pop_pass1%%"></td><td><input type="text" id="pop_port1" name="pop_port1" aria-label="Account 2 port" size="5" value="%%pop_port1%%"></td><td><input type="text" id="pop_reply1" name="pop_reply1" aria-label="Account 2 reply address" value="%%pop_reply1%%"></td><td><label class="tap"><input type="checkbox" id="pop_del1" name="pop_del1" aria-label="Account 2 delete after download"%%ifequal%%pop_del1%%checked%% checked%%endif%%></label></td></tr>
<tr><td>3</td><td><input type="text" id="pop_name2" name="pop_name2" aria-label="Account 3 server" value="%%pop_name2%%"></td><td><input type="text" id="pop_user2" name="pop_user2" aria-label="Account 3 user name" value="%%pop_user2%%"></td><td><input type="password" id="pop_pass2" name="pop_pass2" aria-label="Account 3 password" value="%%pop_pass2%%"></td><td><input type="text" id="pop_port2" name="pop_port2" aria-label="Account 3 port" size="5" value="%%pop_port2%%"></td><td><input type="text" id="pop_reply2" name="pop_reply2" aria-label="Account 3 reply address" value="%%pop_reply2%%"></td><td><label class="tap"><input type="checkbox" id="pop_del2" name="pop_del2" aria-label="Account 3 delete after download"%%ifequal%%pop_del2%%checked%% checked%%endif%%></label></td></tr>
<tr><td>4</td><td><input type="text" id="pop_name3" name="pop_name3" aria-label="Account 4 server" value="%%pop_name3%%"></td><td><input type="text" id="pop_user3" name="pop_user3" aria-label="Account 4 user name" value="%%pop_user3%%"></td><td><input type="password" id="pop_pass3" name="pop_pass3" aria-label="Account 4 password" value="%%pop_pass3%%"></td><td><input type="text" id="pop_port3" name="pop_port3" aria-label="Account 4 port" size="5" value="%%pop_port3%%"></td><td><input type="text" id="pop_reply3" name="pop_reply3" aria-label="Account 4 reply address" value="%%pop_reply3%%"></td><td><label class="tap"><input type="checkbox" id="pop_del3" name="pop_del3" aria-label="Account 4 delete after download"%%ifequal%%pop_del3%%checked%% checked%%endif%%></label></td></tr>
<tr><td>5</td><td><input type="text" id="pop_name4" name="pop_name4" aria-label="Account 5 server" value="%%pop_name4%%"></td><td><input type="text" id="pop_user4" name="pop_user4" aria-label="Account 5 user name" value="%%pop_user4%%"></td><td><input type="password" id="pop_pass4" name="pop_pass4" aria-label="Account 5 password" value="%%pop_pass4%%"></td><td><input type="text" id="pop_port4" name="pop_port4" aria-label="Account 5 port" size="5" value="%%pop_port4%%"></td><td><input type="text" id="pop_reply4" name="pop_reply4" aria-label="Account 5 reply address" value="%%pop_reply4%%"></td><td><label class="tap"><input type="checkbox" id="pop_del4" name="pop_del4" aria-label="Account 5 delete after download"%%ifequal%%pop_del4%%checked%% checked%%endif%%></label></td></tr>
<tr><td>6</td><td><input type="text" id="pop_name5" name="pop_name5" aria-label="Account 6 server" value="%%pop_name5%%"></td><td><input type="text" id="pop_user5" name="pop_user5" aria-label="Account 6 user name" value="%%pop_user5%%"></td><td><input type="password" id="pop_pass5" name="pop_pass5" aria-label="Account 6 password" value="%%pop_pass5%%"></td><td><input type="text" id="pop_port5" name="pop_port5" aria-label="Account 6 port" size="5" value="%%pop_port5%%"></td><td><input type="text" id="pop_reply5" name="pop_reply5" aria-label="Account 6 reply address" value="%%pop_reply5%%"></td><td><label class="tap"><input type="checkbox" id="pop_del5" name="pop_del5" aria-label="Account 6 delete after download"%%ifequal%%pop_del5%%checked%% checked%%endif%%></label></td></tr>
</table></div>
<p class="hint">A new password is kept only when that server accepts it. An empty server removes the account (the first one stays).</p>
</fieldset>

<fieldset id="senders"><legend>Senders</legend>
%%ifdef%%parent%%<p id="supervised">Your account is supervised by %%parent%%, who keeps these lists.</p>
<pre id="accept_from">%%accept_from%%</pre><pre id="reject_from">%%reject_from%%</pre>
%%else%%<label for="accept_from">Accept mail only from (one address or pattern a line; empty accepts everyone)</label>
<textarea id="accept_from" name="accept_from">%%accept_from%%</textarea>
<label for="reject_from">Refuse mail from</label>
<textarea id="reject_from" name="reject_from">%%reject_from%%</textarea>
<p><a id="childpage" href="%%action%%?cmd=child_show&amp;utoken=%%utoken%%">Supervised accounts</a></p>%%endif%%
</fieldset>

<fieldset id="rules"><legend>Rules for new mail</legend>
<div class="wide"><table>
<tr><th>If</th><th>contains</th><th>Match case</th><th>then</th><th>folder</th><th>or forward to</th></tr>
%%begin_rules%%
<tr class="rule"><td><select id="r_hdr%%n%%" name="r_hdr%%n%%" aria-label="Rule %%n%% header">%%r_headers%%</select></td><td><input type="text" id="r_contains%%n%%" name="r_contains%%n%%" aria-label="Rule %%n%% text" value="%%r_contains%%"></td><td><label class="tap"><input type="checkbox" id="r_case%%n%%" name="r_case%%n%%" aria-label="Rule %%n%% match case" %%r_iscase%%></label></td><td><select id="r_action%%n%%" name="r_action%%n%%" aria-label="Rule %%n%% action">%%r_actions%%</select></td><td><select id="r_folder%%n%%" name="r_folder%%n%%" aria-label="Rule %%n%% folder">%%r_folders%%</select></td><td><input type="text" id="r_addr%%n%%" name="r_addr%%n%%" aria-label="Rule %%n%% forward address" value="%%r_addr%%"></td></tr>
%%end_rules%%
</table></div>
<p class="hint">Rules run in order on each new message. A move or delete ends the run; to remove a rule, set its "If" to the first choice.</p>
</fieldset>
<div class="tools"><button type="submit" id="saveconfig" name="saveconfig" value="1">Save</button></div>
</form>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
