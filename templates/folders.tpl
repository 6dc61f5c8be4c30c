<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Folders - %%product%%</title>
%%include%%style.inc%%
%%include%%mail.inc%%
</head>
<body class="app">
<main>
%%include%%bar.inc%%
<div class="head"><h1>Folders</h1></div>
%%ifdef%%error%%<p class="msg err" id="error">%%error%%</p>%%endif%%
%%ifdef%%done_msg%%<p class="msg info" id="done" role="status">%%done_msg%%</p>%%endif%%
%%ifdef%%msg%%<p class="msg info" id="okmsg">%%msg%%</p>%%endif%%
<form method="post" action="%%action%%" id="fldform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<table class="flds" id="flds">
<thead><tr><th>Folder</th><th>Messages</th><th>Unread</th><th class="hide-s">New</th><th class="hide-s">Size (KB)</th><th class="hide-s"></th></tr></thead>
<tbody>
%%begin_flist%%
<tr id="f%%f_id%%"><td><a href="%%f_href%%">%%f_name%%</a></td><td class="n">%%f_msgs%%</td><td>%%f_unread%%</td><td class="hide-s">%%f_new%%</td><td class="hide-s">%%f_size%%</td><td class="act hide-s">%%f_newname%%%%f_rename%%%%f_delete%%</td></tr>
%%end_flist%%
</tbody>
<tfoot><tr id="ftotal"><td>Total</td><td>%%f_tmsgs%%</td><td>%%f_tunread%%</td><td class="hide-s">%%f_tnew%%</td><td class="hide-s">%%f_tsize%%</td><td class="hide-s"></td></tr></tfoot>
</table>
</form>
<form method="post" action="%%action%%" class="box" id="createform">
<input type="hidden" name="utoken" value="%%utoken_v%%">
<label for="newname">New folder</label>
<div class="inl"><input type="text" id="newname" name="newname" maxlength="200" required><button type="submit" id="fld_create" name="fld_create" value="Create">Create folder</button></div>
</form>
</main>
</body>
</html>
