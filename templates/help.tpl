<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<link rel="icon" href="data:,">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Help - Quillpad</title>
%%include%%style.inc%%
</head>
<body class="app">
<a class="skip" href="#helptext">Skip to the help text</a>
<main>
%%ifdef%%utoken%%%%include%%bar.inc%%%%endif%%
<div class="head"><h1>Help</h1></div>
<div class="help" id="helptext">
<p>Quillpad lets you read, file and send your mail from any web browser, on a computer or on a phone. Your mail stays with your mail provider; Quillpad collects new messages when you open your inbox and keeps a copy of the folders you make here.</p>

<h2 id="h-signin">Signing in and out</h2>
<p>Sign in with the user name and password of your mail account. Tick "Remember me on this computer" only on a computer that nobody else uses. When you are done, choose <b>Sign out</b>: this ends the session, so that nobody who uses the browser after you can open your mail. A session also ends by itself after a while without use.</p>

<h2 id="h-inbox">The inbox and other folders</h2>
<p>The inbox lists your newest messages first. Unread messages are shown in bold with a blue mark, and a paper clip shows that a message has attachments. Today's mail shows its time, mail of the past week its weekday, and older mail its date; rest the pointer on a date to see it in full. Choose a column title (From, Subject, Date or Size) to sort by it; choose it again to reverse the order, and the arrow beside the title shows which way the list is sorted. <b>Check mail</b> asks your mail provider for new messages at once.</p>
<p>To find a message on the page you are looking at, type part of the sender's name or of the subject into the filter box above the list; only the matching messages stay visible. The filter works in your browser and does not search other pages or other folders.</p>
<p>Tick the box in front of one or more messages to act on them: a bar appears with <b>Move to</b> and a folder, <b>Copy</b>, <b>Forward</b> and <b>Delete</b>. <b>Select all</b> ticks every message of the page. Deleted messages go to the Trash first; in the Trash, delete them for good or choose <b>Empty the trash</b>, which asks you to confirm.</p>

<h2 id="h-folders">Folders</h2>
<p>On the <b>Folders</b> page you see every folder with its number of messages, unread messages and size. Type a name under "New folder" to make one. Folders that you made can be given a new name or deleted; a folder must be empty before it can be deleted, and Quillpad asks you to confirm. The inbox, the trash and the folder of sent copies always stay.</p>

<h2 id="h-read">Reading and answering</h2>
<p>Choose a subject to open the message. Pictures that a message would load from other web sites are blocked, because they can tell the sender that you opened it; choose the link under the message to load them for that message only. Attachments are listed under the headers: choose one to open or save it. <b>Reply</b> answers the sender, <b>Reply all</b> also everyone who got the message, and <b>Forward</b> sends it on with its attachments.</p>

<h2 id="h-write">Writing a message</h2>
<p>Choose <b>Compose</b>. Separate several addresses with commas, or pick names from your address book. Add up to four files as attachments. <b>Check spelling</b> marks words that are not in the dictionary: choose a marked word to see suggestions, type the right spelling, or add the word to your own word list. Tick "Keep a copy" to file what you send in your folder of sent copies.</p>

<h2 id="h-prefs">Preferences</h2>
<p>Under <b>Preferences</b> you set your name, the address that replies go to, your signature, how many messages a page shows, the order of the list, further mail accounts to collect from, lists of senders to accept or refuse, and rules that file, copy, forward or delete new mail as it arrives. <b>Spam</b> leads to the settings of the spam assistant, which has its own help page.</p>

<h2 id="h-keys">Keyboard</h2>
<p>Every page can be used with the keyboard alone: Tab moves to the next link or field, Shift and Tab to the one before, Enter follows a link or presses a button, and Space ticks a box. The first Tab on a page offers a link that skips straight to the messages. These keys work as shortcuts together with your browser's access key: Alt on Windows and Linux (Alt and Shift in Firefox), Control and Option on a Mac.</p>
<dl id="shortcuts">
<dt><kbd>n</kbd></dt><dd>next: the next older message, or the next page of the list</dd>
<dt><kbd>p</kbd></dt><dd>previous: the next newer message, or the page before</dd>
<dt><kbd>r</kbd></dt><dd>reply to the open message</dd>
<dt><kbd>d</kbd></dt><dd>delete the open message, or the ticked messages of the list</dd>
<dt><kbd>c</kbd></dt><dd>compose a new message</dd>
</dl>

<h2 id="h-phone">On a phone</h2>
<p>The pages fit the screen of a phone: the list shows the sender, subject, date and size of each message on two lines, and every button and box is large enough to tap. A phone that only shows WAP pages gets a short text version of the same pages.</p>
<p><a href="%%action%%?cmd=phelp&amp;utoken=%%utoken%%">Help with the spam assistant</a>%%ifdef%%utoken%% &middot; <a href="%%action%%?cmd=list&amp;utoken=%%utoken%%&amp;fld=0">Back to the inbox</a>%%endif%%</p>
</div>
<p class="foot">%%product%%</p>
</main>
</body>
</html>
